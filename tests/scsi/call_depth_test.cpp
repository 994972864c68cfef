// At most six ExecScsiCommand calls may be in progress on a back end, for
// instance calls made again from a message box the device layer shows. The
// seventh returns 0 at once and sends nothing.
#include <gtest/gtest.h>

#include <vector>

#include "scsi/drive_commands.h"
#include "tests/scsi/transport_rig.h"

namespace odflash::testing {
namespace {

class CallDepthTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { ASSERT_TRUE(rig_.Ready()); }

  // Requests sent to the layer so far.
  size_t Sent() const {
    return GetParam() == Backend::kAspi ? rig_.aspi.ExecLog().size()
                                        : rig_.pass_through.log().size();
  }
  // The first attempt of the first six calls fails with a message box, from
  // which the next call is made; every later attempt succeeds.
  void FailFirstSixAttemptsWithABox() {
    if (GetParam() == Backend::kAspi) {
      rig_.kernel.FailResetEvent(6);
    } else {
      rig_.pass_through.FailIoctl(5, 6);
    }
  }

  TransportRig rig_{GetParam()};
};

TEST_P(CallDepthTest, SeventhNestedCallFailsAtOnceSendingNothing) {
  FailFirstSixAttemptsWithABox();
  std::vector<int> results;  // in order of return, innermost first
  int calls = 0;
  size_t sent_before_seventh = 0;
  size_t sent_after_seventh = 0;
  rig_.boxes.SetOnShow([&](const std::string&, unsigned) {
    if (calls >= 7) return;
    const int call = ++calls;
    uint8_t data[56] = {};
    if (call == 7) sent_before_seventh = Sent();
    results.push_back(InquiryCommand(rig_.transport, data, sizeof data));
    if (call == 7) sent_after_seventh = Sent();
  });

  ++calls;
  uint8_t data[56] = {};
  results.push_back(InquiryCommand(rig_.transport, data, sizeof data));

  ASSERT_EQ(calls, 7);
  ASSERT_EQ(results.size(), 7u);
  // Without the limit the seventh call would have succeeded: no failure was
  // left for it.
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(sent_after_seventh, sent_before_seventh);
  // The six calls in progress each went on with their second attempt.
  for (size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i], 1) << "call " << 7 - i;
  EXPECT_EQ(rig_.boxes.count(), 6u);

  // Every counter is back: a new call runs normally.
  EXPECT_EQ(InquiryCommand(rig_.transport, data, sizeof data), 1);
  EXPECT_EQ(rig_.kernel.events_open(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, CallDepthTest,
                         ::testing::Values(Backend::kAspi, Backend::kPassThrough),
                         [](const auto& info) { return BackendName(info.param); });

}  // namespace
}  // namespace odflash::testing
