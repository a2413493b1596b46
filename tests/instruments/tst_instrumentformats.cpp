// What the instruments write and how the port reads it, without a port:
// the gauge's value tokens, the laser's request and reply, and the
// simulated instruments' own encoders, which the port tests rely on.

#include "links/externalserialport.h"
#include "tools/siminstruments/siminstruments.h"

#include <QtTest>

// The tests call static helpers of ExternalSerialPort and the siminstruments encoders directly, so
// no port is opened; each _data slot supplies the rows its checking slot fetches.
class TestInstrumentFormats : public QObject
{
    Q_OBJECT
private slots:
    void decimalTokens_data();
    void decimalTokens();
    void tokensToDoubles_data();
    void tokensToDoubles();
    void modbusCrc_data();
    void modbusCrc();
    void laserRequestBytes();
    void laserValue_data();
    void laserValue();
    void gaugeFormat_data();
    void gaugeFormat();
};

// A token is exactly three ASCII digits, a point and three ASCII digits, taken out of longer runs:
// "1234.5678" yields "234.567", while "12.345" yields nothing and a leading minus is never part of
// it.
void TestInstrumentFormats::decimalTokens_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("tokens");

    QTest::newRow("plain value") << "012.345" << QStringList{"012.345"};
    QTest::newRow("extra digits both sides") << "1234.5678" << QStringList{"234.567"};
    QTest::newRow("two digits before") << "12.345" << QStringList{};
    QTest::newRow("no point") << "12345" << QStringList{};
    QTest::newRow("minus dropped") << "-012.345" << QStringList{"012.345"};
    QTest::newRow("two after only") << "012.34" << QStringList{};
    QTest::newRow("point at start") << ".123456" << QStringList{};
    QTest::newRow("point at end") << "123456." << QStringList{};
    QTest::newRow("units and line ends")
        << "ST,GS,+012.500kg\r\n  -001.250 N\r\n" << QStringList{"012.500", "001.250"};
    QTest::newRow("values without separator") << "012.345678.901" << QStringList{"012.345", "678.901"};
    // The search goes on four characters after a token's point, which may
    // itself be the point of a next token sharing three digits.
    QTest::newRow("shared digits") << "012.345.678" << QStringList{"012.345", "345.678"};
    QTest::newRow("comma is no point") << "012,345" << QStringList{};
    // These are digits to Unicode but not to the token rule, which accepts only 0 to 9.
    QTest::newRow("non-ascii digits") << QString::fromUtf8("٠١٢.٣٤٥") << QStringList{};
    QTest::newRow("empty") << "" << QStringList{};
}

void TestInstrumentFormats::decimalTokens()
{
    QFETCH(QString, text);
    QFETCH(QStringList, tokens);
    QCOMPARE(ExternalSerialPort::extractDecimalTokens(text), tokens);
}

void TestInstrumentFormats::tokensToDoubles_data()
{
    QTest::addColumn<QStringList>("tokens");
    QTest::addColumn<QList<double>>("values");

    QTest::newRow("in order") << QStringList{"012.345", "001.500", "999.999"}
                              << QList<double>{12.345, 1.5, 999.999};
    QTest::newRow("trimmed") << QStringList{" 012.345\t"} << QList<double>{12.345};
    // Conversion uses the C locale passed in the checking slot, so "1,5" is not a number; every
    // entry that fails, the empty one included, is dropped rather than turned into 0.
    QTest::newRow("unconvertible skipped") << QStringList{"abc", "010.000", "", "1,5"}
                                           << QList<double>{10.0};
}

void TestInstrumentFormats::tokensToDoubles()
{
    QFETCH(QStringList, tokens);
    QFETCH(QList<double>, values);
    QCOMPARE(ExternalSerialPort::toDoubles(tokens, QLocale::c()), values);
}

void TestInstrumentFormats::modbusCrc_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("crc");
    // "123456789" gives 0x4B37, the standard check value of CRC-16/MODBUS; empty input returns the
    // starting value 0xFFFF untouched.
    QTest::newRow("check string") << QByteArray("123456789") << 0x4B37;
    QTest::newRow("laser request") << QByteArray("\x01\x04\x00\x00\x00\x02", 6) << 0xCB71;
    QTest::newRow("empty") << QByteArray() << 0xFFFF;
}

void TestInstrumentFormats::modbusCrc()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, crc);
    QCOMPARE(int(siminstruments::modbusCrc16(bytes)), crc);
}

void TestInstrumentFormats::laserRequestBytes()
{
    // The CRC 0xCB71 of the six request bytes is appended low byte first, 71 then CB, and the port
    // and the simulator must build the same eight bytes.
    const QByteArray expected = QByteArray::fromHex("01040000000271CB");
    QCOMPARE(ExternalSerialPort::laserRequest(), expected);
    QCOMPARE(siminstruments::laserRequest(), expected);
}

void TestInstrumentFormats::laserValue_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("value");

    // The CRC is not verified and register 0 is ignored.
    QTest::newRow("negative") << QByteArray::fromHex("01040400 00FF38 AAAA") << -200;
    // The value is the second register, bytes 5 and 6 read big-endian as a signed 16-bit number:
    // 0x012C is 300, and in the row above 0xFF38 is 65336 - 65536 = -200.
    QTest::newRow("register 0 ignored") << QByteArray::fromHex("010404 1234 012C 0000") << 300;
    QTest::newRow("most negative") << QByteArray::fromHex("010404 0000 8000 0000") << -32768;
    QTest::newRow("most positive") << QByteArray::fromHex("010404 0000 7FFF 0000") << 32767;
    QTest::newRow("minus one") << QByteArray::fromHex("010404 0000 FFFF 0000") << -1;
    // These six bytes stop before byte 6 of the value, and a reply too short for it decodes as 0.
    QTest::newRow("too short") << QByteArray::fromHex("010404 0000 01") << 0;

    // The simulated sensor encodes what the port decodes, with a valid CRC.
    for (int v : {-200, 300, 0, -32768, 32767}) {
        const QByteArray reply = siminstruments::laserReply(v);
        QTest::addRow("simulated %d", v) << reply << v;
    }
}

void TestInstrumentFormats::laserValue()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, value);
    QCOMPARE(ExternalSerialPort::laserValue(reply), value);
    // Only the simulated rows carry a complete frame, so only they are checked for length 9, the
    // header and a CRC over the first seven bytes stored low byte then high byte.
    if (QByteArray(QTest::currentDataTag()).startsWith("simulated")) {
        QCOMPARE(reply.size(), 9);
        QCOMPARE(reply.left(3), QByteArray::fromHex("010404"));
        const quint16 crc = siminstruments::modbusCrc16(reply.left(7));
        QCOMPARE(quint8(reply.at(7)), quint8(crc & 0xFF));
        QCOMPARE(quint8(reply.at(8)), quint8(crc >> 8));
    }
}

void TestInstrumentFormats::gaugeFormat_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("small") << 12.345 << QByteArray("012.345");
    QTest::newRow("zero") << 0.0 << QByteArray("000.000");
    QTest::newRow("negative") << -1.5 << QByteArray("-001.500");
    // Three decimals are kept, so 7.0004 becomes 007.000; the integer part is padded to three
    // digits and a minus sign goes before the padding.
    QTest::newRow("rounded") << 7.0004 << QByteArray("007.000");
}

void TestInstrumentFormats::gaugeFormat()
{
    QFETCH(double, value);
    QFETCH(QByteArray, text);
    QCOMPARE(siminstruments::SimForceGauge::formatValue(value), text);
    // What the gauge writes is what the port reads back.
    const QList<double> back = ExternalSerialPort::toDoubles(
        ExternalSerialPort::extractDecimalTokens(QString::fromLatin1(text)), QLocale::c());
    QCOMPARE(back.size(), 1);
    // The token rule drops the minus sign, so "-001.500" reads back as 1.5, and the expectation is
    // the absolute value of what was written.
    QCOMPARE(back.first(), qAbs(QString::fromLatin1(text).toDouble()));
}

QTEST_GUILESS_MAIN(TestInstrumentFormats)
#include "tst_instrumentformats.moc"
