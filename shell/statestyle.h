#pragma once
// The style sheets of the small state labels ("设备在线", "设备离线", an aging
// station's highest temperature). Their colours keep a contrast of at least
// 4.5:1 on the tool's dark surfaces, where plain "green", "red" or "black"
// would not be readable.

namespace statestyle {

// A link that is up.
inline constexpr const char kOnline[] = "color: #5fd97a; font-size: 11px;";
// A link that is down, or a value past its limit.
inline constexpr const char kOffline[] = "color: #ff6b6b; font-size: 11px;";
// A value within its limits, in the tool's text colour.
inline constexpr const char kNormal[] = "color: #e6edf0; font-size: 11px;";

} // namespace statestyle
