// monitor's difference of two states of a partition's channels: a table
// of states before and after and the lines they give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common.h"
#include "monitor_diff.h"

namespace lagmctl {
namespace {

// Raw values as the views hold them. kUp and kOperational are both 1 but belong to different
// fields, so a swapped argument would still compile.
constexpr uint8_t kUp = 1, kDown = 0, kSuspended = 0x40, kOperational = 1, kConfigured = 3;

// The defaults let a case spell out only what it changes. The braces fill MemberView by position,
// so they depend on the order of its fields.
MemberView m(const char *port, uint8_t state, uint8_t membership = kOperational, uint8_t rbh = 0)
{
    return {parse_port(port), state, membership, rbh};
}

// The number goes through parse_channel as decimal text, the way a typed name would. In the cases
// below mode 5 prints as active, 6 as passive and 2 as on.
ChannelView pc(uint32_t number, uint32_t mode, std::vector<MemberView> members)
{
    ChannelView v;
    v.pc_if_index = parse_channel(std::to_string(number));
    v.mode = mode;
    // Taken before the move on the next line, after which members can no longer be relied on for
    // its size.
    v.num_members = static_cast<uint32_t>(members.size());
    v.members = std::move(members);
    return v;
}

// The partition is fixed at 3, hence the start of every wanted line. Output is kept in the order
// channel_changes returns it, since that order is part of what is tested.
std::vector<std::string> lines(const std::vector<ChannelView> &before, const std::vector<ChannelView> &after)
{
    std::vector<std::string> out;
    for (const json &c : channel_changes(3, before, after)) out.push_back(change_text(c));
    return out;
}

TEST(MonitorDiff, EachKindOfChangeIsOneLineInChannelOrder)
{
    const ChannelView ten = pc(10, 5, {m("Ethernet1/1", kUp), m("Ethernet1/2", kDown)});
    struct Case {
        const char *what;
        std::vector<ChannelView> before, after;
        std::vector<std::string> want;
    };
    // Whole lists are compared, so a missing, extra or misplaced line fails a row. In the row with
    // a port listed twice, the first occurrence pairs with the only one left, both up, and the
    // second, down, is reported as removed. In the last row 4, 20, 300 is numeric order; sorted as
    // text, 4 would come last.
    const std::vector<Case> cases = {
        {"nothing changed", {ten}, {ten}, {}},
        {"rbh, num_members and member order are not compared",
         {ten},
         {[&] {
             // Swaps the two members, gives one an rbh of 7, and then claims 9 members where there
             // are 2; the row still wants no line.
             ChannelView v = pc(10, 5, {m("Ethernet1/2", kDown, kOperational, 7), m("Ethernet1/1", kUp)});
             v.num_members = 9;
             return v;
         }()},
         {}},
        {"from nothing",
         {},
         {ten, pc(2, 6, {})},
         {"partition 3 port-channel2 added: mode passive, members -",
          "partition 3 port-channel10 added: mode active, members Ethernet1/1(U) Ethernet1/2(D)"}},
        {"to nothing", {ten}, {}, {"partition 3 port-channel10 removed: mode active, members Ethernet1/1(U) Ethernet1/2(D)"}},
        {"mode", {ten}, {pc(10, 2, ten.members)}, {"partition 3 port-channel10 mode active -> on"}},
        {"state and membership of one member: a line each",
         {ten},
         {pc(10, 5, {m("Ethernet1/1", kSuspended, kConfigured), m("Ethernet1/2", kDown)})},
         {"partition 3 port-channel10 member Ethernet1/1 state up -> suspended",
          "partition 3 port-channel10 member Ethernet1/1 membership operational -> configured"}},
        {"values without names show their numbers",
         {ten},
         {pc(10, 5, {m("Ethernet1/1", 7, 9), m("Ethernet1/2", kDown)})},
         {"partition 3 port-channel10 member Ethernet1/1 state up -> other(7)",
          "partition 3 port-channel10 member Ethernet1/1 membership operational -> other(9)"}},
        {"members gone first, then those that came in record order",
         {ten},
         {pc(10, 6, {m("Ethernet1/3", kUp), m("Ethernet1/2", kUp)})},
         {"partition 3 port-channel10 mode active -> passive",
          "partition 3 port-channel10 member Ethernet1/1 removed: state up, membership operational",
          "partition 3 port-channel10 member Ethernet1/3 added: state up, membership operational",
          "partition 3 port-channel10 member Ethernet1/2 state down -> up"}},
        {"a port listed twice pairs with its own occurrence",
         {pc(10, 5, {m("Ethernet1/1", kUp), m("Ethernet1/1", kDown)})},
         {pc(10, 5, {m("Ethernet1/1", kUp)})},
         {"partition 3 port-channel10 member Ethernet1/1 removed: state down, membership operational"}},
        {"channels by number, whatever the lists' order",
         {pc(300, 5, {}), pc(4, 5, {})},
         {pc(20, 5, {}), pc(300, 6, {})},
         {"partition 3 port-channel4 removed: mode active, members -",
          "partition 3 port-channel20 added: mode active, members -",
          "partition 3 port-channel300 mode active -> passive"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lines(c.before, c.after), c.want);
    }
}

// One channel changes its mode and its single member's state and membership, which gives three
// objects in that order.
TEST(MonitorDiff, TheObjectsCarryTheNewAndTheOldValues)
{
    const std::vector<json> changes = channel_changes(
        1, {pc(10, 5, {m("Ethernet1/1", kUp)})}, {pc(10, 6, {m("Ethernet1/1", kDown, kConfigured)})});
    // Stops the test on a wrong count, as the checks below index up to changes[2].
    ASSERT_EQ(changes.size(), 3u);
    // Comparing the dumped text fixes the key order as well as the values: event comes first,
    // where sorted keys would start with channel. The if_index 369108992 is 0x16002800, whose low
    // part is 10 << 10 for channel 10.
    EXPECT_EQ(changes[0].dump(), R"({"event":"mode_changed","partition":1,"channel":10,"name":"port-channel10",)"
                                 R"("if_index":369108992,"mode":"passive","mode_value":6,"old_mode":"active",)"
                                 R"("old_mode_value":5})");
    // The member object holds the member as it is afterwards, so this state event already shows
    // the new membership; the earlier state is found only in the old_ keys beside it.
    EXPECT_EQ(changes[1]["event"], "member_state_changed");
    EXPECT_EQ(changes[1]["member"]["state"], "down");
    EXPECT_EQ(changes[1]["member"]["membership"], "configured");
    EXPECT_EQ(changes[1]["old_state"], "up");
    EXPECT_EQ(changes[1]["old_state_value"], 1);
    EXPECT_EQ(changes[2]["event"], "member_membership_changed");
    EXPECT_EQ(changes[2]["old_membership"], "operational");
    EXPECT_EQ(changes[2]["old_membership_value"], 1);
}

}  // namespace
}  // namespace lagmctl
