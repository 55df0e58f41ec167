// The SEI message loop on units built by hand: message headers, payload
// dispatch, where the loop ends, and the payload-size message that only
// ends it.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "hevc/nal_unit_parser.h"
#include "tests/hevc/bit_writer.h"

namespace {

using tarnwick_test::BitWriter;

// The two SEI values of nal_unit_type in HEVC. The fixture's parse() takes the prefix type unless
// told otherwise, and parseError() uses the prefix type alone.
constexpr unsigned kPrefixSei = 39;
constexpr unsigned kSuffixSei = 40;

// One sei_message: the payload type and size as 0xFF runs and a last byte,
// then the payload bytes.
void message(BitWriter& w, uint64_t type, const std::vector<uint8_t>& payload)
{
    // The loop has no end condition because a last byte below 255 must be written in each case,
    // even when nothing is left. Type 400 becomes 0xFF 0x91 (255 + 145), and a type of exactly 255
    // would become 0xFF 0x00.
    for (uint64_t t = type; ; t -= 255) {
        if (t < 255) {
            w.u(8, t);
            break;
        }
        w.u(8, 0xFF);
    }
    // Same coding for the size: 600 bytes give 0xFF 0xFF 0x5A (255 + 255 + 90), and an empty
    // payload still gets one 0x00 byte.
    for (uint64_t s = payload.size(); ; s -= 255) {
        if (s < 255) {
            w.u(8, s);
            break;
        }
        w.u(8, 0xFF);
    }
    w.bytes(payload);
}

// Turns single coded fields into the whole bytes that message() needs, since the payload size is
// counted in bytes. The writer comes in by value, so the padding touches only this copy.
std::vector<uint8_t> bytesOf(BitWriter w)
{
    w.alignZero();
    return w.rbsp();
}

class SeiRbspTest : public ::testing::Test {
protected:
    // Builds the unit, parses it and casts the result to SEI. The check is an EXPECT because the
    // ASSERT macros can only be used in functions that return void.
    std::shared_ptr<HEVC::SEI> parse(const BitWriter& w, unsigned type = kPrefixSei)
    {
        // This buffer is gone once parse() returns, while the tests go on reading the SEI, so
        // nothing they read there may point into it.
        const auto nal = w.nal(type);
        auto unit = parser.parse(nal.data(), static_cast<uint32_t>(nal.size()), type, true);
        auto sei = std::dynamic_pointer_cast<HEVC::SEI>(unit);
        EXPECT_TRUE(sei);
        return sei;
    }

    // Returns the text of the exception, or "no error" when the unit parses, so that a missing
    // exception shows up as a plain string mismatch in EXPECT_EQ.
    std::string parseError(const BitWriter& w)
    {
        const auto nal = w.nal(kPrefixSei);
        try {
            parser.parse(nal.data(), static_cast<uint32_t>(nal.size()), kPrefixSei, true);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no error";
    }

    // googletest builds a new fixture for each test, so error text does not carry over between
    // tests. Within one test it does: the parser appends to m_errorText.
    HEVC::NalUnitParser parser;
};

// Sixteen bytes, exactly the length of uuid_iso_iec_11578, so a payload of just these bytes leaves
// no user data behind it.
const std::vector<uint8_t> kUuid = {0xDC, 0x45, 0xE9, 0xBD, 0xE6, 0xD9, 0x48, 0xB7,
                                    0x96, 0x2C, 0xD8, 0x20, 0xD9, 0x23, 0xEE, 0xEF};

TEST_F(SeiRbspTest, UserDataWithOnlyTheUuidIsOneMessage)
{
    BitWriter w;
    message(w, 5, kUuid);
    // The trailing bits written by hand: the stop bit and seven zero bits, which fill one byte
    // because the messages end on a byte boundary.
    w.u(8, 0x80);
    auto sei = parse(w);
    ASSERT_EQ(sei->messages.size(), 1u);
    const auto& m = sei->messages[0];
    EXPECT_EQ(m.last_payload_type_byte, 5);
    EXPECT_EQ(m.last_payload_size_byte, 16);
    auto user = std::dynamic_pointer_cast<HEVC::UserDataUnregistered>(m.payload);
    ASSERT_TRUE(user);
    EXPECT_EQ(std::vector<uint8_t>(user->uuid_iso_iec_11578.begin(), user->uuid_iso_iec_11578.end()), kUuid);
    EXPECT_TRUE(user->user_data_payload_byte.empty());
    EXPECT_FALSE(sei->failed);
    EXPECT_EQ(parser.m_errorText, "");
}

TEST_F(SeiRbspTest, UserDataKeepsTheBytesAfterTheUuid)
{
    std::vector<uint8_t> payload = kUuid;
    // 16 + 4 = 20 payload bytes, so the four after the uuid must come back as user data.
    for (uint8_t b : {'x', '2', '6', '5'})
        payload.push_back(b);
    BitWriter w;
    message(w, 5, payload);
    w.trailingBits();
    auto sei = parse(w);
    ASSERT_EQ(sei->messages.size(), 1u);
    auto user = std::dynamic_pointer_cast<HEVC::UserDataUnregistered>(sei->messages[0].payload);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->user_data_payload_byte, (std::vector<uint8_t>{'x', '2', '6', '5'}));
}

TEST_F(SeiRbspTest, UserDataShorterThanTheUuidReadsNothing)
{
    BitWriter w;
    message(w, 5, std::vector<uint8_t>(10, 0x11));
    w.trailingBits();
    auto sei = parse(w);
    ASSERT_EQ(sei->messages.size(), 1u);
    auto user = std::dynamic_pointer_cast<HEVC::UserDataUnregistered>(sei->messages[0].payload);
    ASSERT_TRUE(user);
    // The payload bytes are all 0x11, so a zero here shows that none of the ten was taken for the
    // uuid. The payload object is still created.
    EXPECT_EQ(user->uuid_iso_iec_11578[0], 0);
    EXPECT_TRUE(user->user_data_payload_byte.empty());
}

TEST_F(SeiRbspTest, FfRunsCountIntoTheTypeAndAreKeptAsCoded)
{
    BitWriter w;
    w.bytes({0xFF, 0x05, 0x02, 0xAA, 0xBB});     // type 260, two bytes skipped
    // 2 x 255 + 5 = 515. Both this type and 260 end in byte 5, the type of unregistered user data,
    // so a dispatch on the last byte alone would wrongly create a payload object.
    w.bytes({0xFF, 0xFF, 0x05, 0x00});          // type 515, empty
    // se(-2) is 00101, followed by the flags 1 and 0; one zero bit of padding makes the single
    // payload byte 0x2C.
    message(w, 6, bytesOf(BitWriter().se(-2).flag(1).flag(0)));
    w.trailingBits();
    auto sei = parse(w);
    ASSERT_EQ(sei->messages.size(), 3u);
    EXPECT_EQ(sei->messages[0].payloadTypeFfCount, 1u);
    EXPECT_EQ(sei->messages[0].last_payload_type_byte, 5);
    EXPECT_FALSE(sei->messages[0].payload);
    EXPECT_EQ(sei->messages[1].payloadTypeFfCount, 2u);
    EXPECT_EQ(sei->messages[1].last_payload_type_byte, 5);
    EXPECT_FALSE(sei->messages[1].payload);
    auto recovery = std::dynamic_pointer_cast<HEVC::RecoveryPoint>(sei->messages[2].payload);
    ASSERT_TRUE(recovery);
    EXPECT_EQ(recovery->recovery_poc_cnt, -2);
    EXPECT_EQ(recovery->exact_match_flag, 1);
}

TEST_F(SeiRbspTest, LongSizesCountTheirFfRun)
{
    BitWriter w;
    message(w, 3, std::vector<uint8_t>(600, 0xFF));
    w.trailingBits();
    auto sei = parse(w);
    ASSERT_EQ(sei->messages.size(), 1u);
    // 600 = 2 x 255 + 90. The payload is itself all 0xFF, so these values also show that the size
    // run stops at its last byte.
    EXPECT_EQ(sei->messages[0].payloadSizeFfCount, 2u);
    EXPECT_EQ(sei->messages[0].last_payload_size_byte, 90);
}

TEST_F(SeiRbspTest, FillerGetsItsObjectAndTheNextMessageStartsAfterIt)
{
    BitWriter w;
    message(w, 3, std::vector<uint8_t>(40, 0xFF));
    message(w, 131, {7, 9});
    w.trailingBits();
    auto sei = parse(w);
    ASSERT_EQ(sei->messages.size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<HEVC::FillerPayload>(sei->messages[0].payload));
    auto index = std::dynamic_pointer_cast<HEVC::TemporalLevel0Index>(sei->messages[1].payload);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->temporal_sub_layer_zero_idx, 7);
    EXPECT_EQ(index->irap_pic_id, 9);
}

TEST_F(SeiRbspTest, TypesWithoutAClassAreSkippedByTheirSize)
{
    BitWriter w;
    // Type 400 also covers the two-byte type header. Each payload is three bytes long, and a wrong
    // skip would make the next header start inside it and upset the count of seven.
    for (uint64_t type : {2u, 4u, 130u, 143u, 145u, 200u, 400u})
        message(w, type, {0x01, 0x02, 0x03});
    w.trailingBits();
    auto sei = parse(w);
    ASSERT_EQ(sei->messages.size(), 7u);
    for (const auto& m : sei->messages)
        EXPECT_FALSE(m.payload);
    EXPECT_EQ(parser.m_errorText, "");
}

TEST_F(SeiRbspTest, PayloadSizeBeyondTheUnitOnlyEndsTheLoop)
{
    BitWriter w;
    message(w, 131, {1, 2});
    // Type 6, then 255 + 45 = 300 as the size, with only two zero bytes and the trailing bits
    // behind it.
    w.bytes({0x06, 0xFF, 0x2D, 0x00, 0x00});     // recovery point of 300 bytes
    w.trailingBits();
    // Text set beforehand shows that the parser appends its message and keeps what was there.
    parser.m_errorText = "earlier; ";
    auto sei = parse(w);
    EXPECT_FALSE(sei->failed);
    // The message before the oversized one is kept; the oversized one is not added to the list.
    ASSERT_EQ(sei->messages.size(), 1u);
    EXPECT_EQ(parser.m_errorText,
              "earlier; SEI: sei message payload size more then nal unit size (payloadSize=300); ");
}

// payloadSize x 8 is worked out in 64 bits: 536871135 bytes would wrap to
// 1784 bits in 32 bits and pass against the 300 bytes that follow.
TEST_F(SeiRbspTest, PayloadSizeOfMoreThan2To29BytesIsNotWrapped)
{
    BitWriter w;
    w.u(8, 3);
    // 2105377 x 255 = 536871135, and the last size byte of 0 adds nothing. Wrapped to 1784 bits
    // the size would be 223 bytes, which the 300 bytes below could satisfy.
    for (uint32_t i = 0; i < 2105377; ++i)
        w.u(8, 0xFF);
    w.u(8, 0);
    w.bytes(std::vector<uint8_t>(300, 0x55));
    w.trailingBits();
    auto sei = parse(w);
    EXPECT_TRUE(sei->messages.empty());
    EXPECT_EQ(parser.m_errorText,
              "SEI: sei message payload size more then nal unit size (payloadSize=536871135); ");
}

TEST_F(SeiRbspTest, MessagesEndAtTheTrailingBitsOfAWholeUnit)
{
    BitWriter w;
    message(w, 131, {1, 2});
    message(w, 200, {3, 4, 5});
    w.trailingBits();
    EXPECT_TRUE(parse(w)->endsAtTrailingBits);
}

// Bytes of other data read as an SEI: the loop ends where a message runs past the unit, or
// on a byte of 0x80 with more bytes behind it, not at the unit's trailing bits.
TEST_F(SeiRbspTest, MessagesThatDoNotEndAtTheTrailingBitsAreTold)
{
    BitWriter beyond;
    message(beyond, 131, {1, 2});
    beyond.bytes({0x06, 0xFF, 0x2D, 0x00, 0x00});
    beyond.trailingBits();
    EXPECT_FALSE(parse(beyond)->endsAtTrailingBits);
    BitWriter stopInside;
    message(stopInside, 131, {1, 2});
    stopInside.bytes({0x80, 0x11, 0x22});
    EXPECT_FALSE(parse(stopInside)->endsAtTrailingBits);
    // The unit's last byte is 0x80, but it belongs to the payload of type 134. No trailing bits
    // follow, so the flag must stay false.
    BitWriter noStop;
    message(noStop, 134, {0x80});
    EXPECT_FALSE(parse(noStop)->endsAtTrailingBits);
}

TEST_F(SeiRbspTest, AFirstByteOf0x80EndsTheLoop)
{
    BitWriter w;
    message(w, 131, {1, 2});
    // Type 128 is coded as the byte 0x80, the same pattern as a stop bit with seven zero bits, so
    // the loop cannot tell it from the end of the unit.
    message(w, 128, {0, 0, 0, 0});               // read as the trailing bits
    auto sei = parse(w);
    EXPECT_EQ(sei->messages.size(), 1u);
}

TEST_F(SeiRbspTest, LastMessageEndingAtTheEndOfTheUnitEndsTheLoop)
{
    BitWriter w;
    // No trailing bits are written: the loop has to stop when the data is used up, without trying
    // to read another header. The flag is the top bit of 0x80, hence 1.
    message(w, 134, {0x80});
    auto sei = parse(w);
    ASSERT_EQ(sei->messages.size(), 1u);
    auto refresh = std::dynamic_pointer_cast<HEVC::RegionRefreshInfo>(sei->messages[0].payload);
    ASSERT_TRUE(refresh);
    EXPECT_EQ(refresh->refreshed_region_flag, 1);
}

TEST_F(SeiRbspTest, HeaderBytesRunningPastTheUnitThrow)
{
    // The type is complete but the size byte is absent.
    BitWriter typeOnly;
    typeOnly.u(8, 5);
    EXPECT_EQ(parseError(typeOnly), "BitstreamReader: not enought data");
    BitWriter ffRun;
    // Type 1, then a size run that never reaches a last byte below 255.
    ffRun.bytes({0x01, 0xFF, 0xFF});
    EXPECT_EQ(parseError(ffRun), "BitstreamReader: not enought data");
}

TEST_F(SeiRbspTest, TimeCodeOfTwoFfBytesAtTheEndThrows)
{
    BitWriter w;
    // The first two bits ask for three clock timestamps, more than the remaining 14 bits can hold.
    // With nothing after the payload the reader runs out of data, and the exception leaves
    // parse().
    message(w, 136, {0xFF, 0xFF});
    EXPECT_EQ(parseError(w), "BitstreamReader: not enought data");
}

// A payload reader is not bounded by its payload: it may read on into the
// next message, and the loop still goes on from the payload's end as coded.
TEST_F(SeiRbspTest, PayloadReaderReadingPastItsPayloadLeavesTheLoopInStep)
{
    BitWriter w;
    message(w, 131, {0x21});                     // two bytes read from a one-byte payload
    message(w, 134, {0x00});
    w.trailingBits();
    auto sei = parse(w);
    ASSERT_EQ(sei->messages.size(), 2u);
    auto index = std::dynamic_pointer_cast<HEVC::TemporalLevel0Index>(sei->messages[0].payload);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->temporal_sub_layer_zero_idx, 0x21);
    // The second byte read is the type byte of the next message, 134. That message must still be
    // found with its own type, so the loop cannot simply continue from where the payload reader
    // stopped.
    EXPECT_EQ(index->irap_pic_id, 134);
    EXPECT_EQ(sei->messages[1].last_payload_type_byte, 134);
}

TEST_F(SeiRbspTest, SuffixUnitsDispatchLikePrefixUnits)
{
    BitWriter w;
    // Two 16-bit values, high byte first: 0x03E8 = 1000 and 0x0190 = 400.
    message(w, 144, {0x03, 0xE8, 0x01, 0x90});
    w.trailingBits();
    auto sei = parse(w, kSuffixSei);
    EXPECT_EQ(sei->nal_unit_type, kSuffixSei);
    ASSERT_EQ(sei->messages.size(), 1u);
    auto light = std::dynamic_pointer_cast<HEVC::ContentLightLevelInfo>(sei->messages[0].payload);
    ASSERT_TRUE(light);
    EXPECT_EQ(light->max_content_light_level, 1000);
    EXPECT_EQ(light->max_pic_average_light_level, 400);
}

TEST_F(SeiRbspTest, EmulationPreventionBytesDoNotCountIntoPayloadSizes)
{
    BitWriter w;
    message(w, 3, {0x00, 0x00, 0x00, 0x00});     // becomes 00 00 03 00 00 in the unit
    message(w, 131, {5, 6});
    w.trailingBits();
    // The unit is the RBSP plus two header bytes, so anything larger proves that an emulation
    // prevention byte was inserted. Without this check the test could pass without covering the
    // case.
    ASSERT_GT(w.nal(kPrefixSei).size(), w.rbsp().size() + 2);
    auto sei = parse(w);
    ASSERT_EQ(sei->messages.size(), 2u);
    auto index = std::dynamic_pointer_cast<HEVC::TemporalLevel0Index>(sei->messages[1].payload);
    ASSERT_TRUE(index);
    // If the inserted 03 counted into the size of 4, the first payload would end one byte early
    // and the next header would start at its last 0x00.
    EXPECT_EQ(index->irap_pic_id, 6);
}

} // namespace
