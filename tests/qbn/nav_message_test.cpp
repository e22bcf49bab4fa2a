// Message record layout and the class check of the typed views.
#include "engine/qbn/nav_message.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/runtime/trace.h"
#include "tests/support/test_env.h"

namespace {

class MessageViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        SdkHal_installTraceCallbacks();
        SdkHal_installErrorHook();
        dbg_Init(nullptr, 1, 0, 256);
        baseline_ = totalAsserts();
        message_ = std::make_unique<Kel::Nav::Message>();
    }
    static int totalAsserts() {
        int errors = 0, asserts = 0;
        SdkHal_getErrorCounts(&errors, &asserts);
        return asserts;
    }
    int assertCount() const { return totalAsserts() - baseline_; }

    kel::test::ScopedUserEnv env_;
    int baseline_ = 0;
    std::unique_ptr<Kel::Nav::Message> message_;
};

}  // namespace

TEST_F(MessageViewTest, MatchingClassGivesPayloadAfterTheIdentifier) {
    message_->id = 0x0B000001;
    testing::internal::CaptureStdout();
    const Kel::Nav::MessageView<11> view(*message_);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(view.id, 0x0B000001u);
    EXPECT_EQ(view.messageClass, 11);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(view.payload),
              reinterpret_cast<const std::uint8_t*>(message_.get()) + 4);
    EXPECT_EQ(view.maxPayloadSize, 5188u);
    EXPECT_EQ(assertCount(), 0);
    EXPECT_EQ(out, "");
}

TEST_F(MessageViewTest, WrongClassAssertsOnceAndStillBuildsTheView) {
    message_->id = Kel::Nav::Message_makeId(Kel::Nav::MESSAGE_CLASS_SBAS, 3);
    testing::internal::CaptureStdout();
    const Kel::Nav::GpsMessageView view(*message_);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(assertCount(), 1);
    EXPECT_EQ(view.messageClass, 2);
    EXPECT_EQ(view.id, 0x02000003u);
    EXPECT_NE(out.find("wrong message type"), std::string::npos) << out;
    EXPECT_NE(out.find("Kel::Nav::MessageView<1>::MessageView"), std::string::npos) << out;
}

TEST_F(MessageViewTest, FunctionNameCarriesTheClassNumber) {
    message_->id = 0x01000001;
    testing::internal::CaptureStdout();
    const Kel::Nav::Rtcm3MessageView view(*message_);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(assertCount(), 1);
    EXPECT_NE(out.find("Kel::Nav::MessageView<11>::MessageView"), std::string::npos) << out;
}

TEST_F(MessageViewTest, HighClassByteStaysUnsigned) {
    message_->id = 0x80000001;
    testing::internal::CaptureStdout();
    const Kel::Nav::ImuMessageView view(*message_);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(view.messageClass, 128);
    EXPECT_EQ(assertCount(), 1);
}

TEST(MessageRecord, LayoutIsFixed) {
    EXPECT_EQ(sizeof(Kel::Nav::Message), 5192u);
    EXPECT_EQ(Kel::Nav::Message_makeId(12, 4), 0x0C000004u);
    EXPECT_EQ(Kel::Nav::Message_makeId(1, 1), 0x01000001u);
}
