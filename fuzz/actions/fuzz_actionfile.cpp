// Feeds arbitrary bytes to the action file reader as the file's content,
// read once with the ten joints of the serial hand and once with the twelve
// of the CAN-FD hand, and checks what it hands back.
//
// Run: fuzz_actionfile -max_total_time=600 <corpus dir> fuzz/actions/seeds/actionfile

#include "fuzz/actions/silentprompts.h"
#include "shell/actionfile.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

void check(const actionfile::ReadResult &result, int joints)
{
    using actionfile::ReadStatus;
    if (result.status != ReadStatus::Loaded && result.status != ReadStatus::NoActions
        && result.status != ReadStatus::ParseError && result.status != ReadStatus::NotArray)
        abort(); // content alone never reads as a missing or unreadable file
    if ((result.status == ReadStatus::Loaded) != !result.entries.empty())
        abort();
    // A page is never given more than it can list.
    if (result.entries.size() > size_t(actionfile::kMaxListedActions))
        abort();
    for (const actionfile::ActionEntry &e : result.entries) {
        if (e.positions.size() != size_t(joints) || e.name.size() > actionfile::kMaxNameLength)
            abort();
    }
    const actionfile::ActionLibrary library = result.library();
    if (library.size() > result.entries.size())
        abort();
    // The library keeps the last element of each name.
    for (const actionfile::ActionEntry &e : result.entries) {
        const auto it = library.find(e.name);
        if (it == library.end() || it->second.size() != size_t(joints))
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet);
    static SilentPrompts prompts;
    Prompts::setInstance(&prompts);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A copy of exactly the input, so ASan sees any read past it.
    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    for (int joints : {10, 12})
        check(actionfile::parseActionFile(content, joints, nullptr), joints);
    return 0;
}
