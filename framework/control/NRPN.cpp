// The NRPN parser.
#include "framework/control/NRPN.h"

#include "platform/os/Clock.h"

#include <algorithm>

namespace {

constexpr int32_t kSelectMsb = 99;
constexpr int32_t kSelectLsb = 98;
constexpr int32_t kRpnSelectMsb = 101;
constexpr int32_t kRpnSelectLsb = 100;
constexpr int32_t kDataEntry = 6;
constexpr int32_t kDataEntryLsb = 38;

} // namespace

NRPN_c::NRPN_c() = default;
NRPN_c::~NRPN_c() = default;

bool NRPN_c::filter(int32_t channel, int32_t& controller, int32_t& value) {
    if (channel < 0 || channel >= kChannels)
        return false;
    Channel& ch = channels[channel];
    const uint32_t now = os::nowMs();
    const int32_t c = controller;
    const int32_t v = value;
    if (c == kSelectMsb || c == kSelectLsb) {
        (c == kSelectMsb ? ch.nrpnMsb : ch.nrpnLsb) = v;
        ch.selectTime = now;
        return false;
    }
    // Selecting an RPN ends the NRPN selection; without this, every later data entry on the
    // channel (an RPN's among them) would go on addressing the last NRPN for ever.
    if (c == kRpnSelectMsb || c == kRpnSelectLsb) {
        ch.nrpnMsb = -1;
        ch.nrpnLsb = -1;
        ch.selectTime = -1;
        return false;
    }
    // By unsigned difference, so the clock's wrap neither opens nor closes the window.
    if (ch.selectTime != -1 &&
        os::elapsedMs(now, static_cast<uint32_t>(ch.selectTime)) >= kSelectWindowMs)
        return false;
    if ((c != kDataEntry && c != kDataEntryLsb) || ch.nrpnMsb < 0 || ch.nrpnLsb < 0)
        return false;
    controller = std::clamp(ch.nrpnMsb * 128 + ch.nrpnLsb, 0, kMaxNumber);
    if (c == kDataEntry) {
        ch.dataMsb = v;
        value = std::clamp(v, 0, 127);
    } else {
        value = std::clamp(v + ch.dataMsb * 128, 0, kMaxNumber);
    }
    ch.selectTime = -1;
    return true;
}
