// The record layouts as the files hold them, and the names of the coded player fields.
#include "data/records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Copies the byte out through memory, because the bit fields that share it have no address of
// their own. Offset 28 is fixed here, so a field added or widened before it would make both
// helpers touch the wrong byte.
uint8_t byte28(const PLAYER_STRUCT& player) {
    uint8_t byte;
    std::memcpy(&byte, reinterpret_cast<const unsigned char*>(&player) + 28, 1);
    return byte;
}

// The record starts zeroed, so whatever a test then reads as non-zero can only have come from this
// one byte.
PLAYER_STRUCT with_byte28(uint8_t byte) {
    PLAYER_STRUCT player{};
    std::memcpy(reinterpret_cast<unsigned char*>(&player) + 28, &byte, 1);
    return player;
}

// The language leaves the order of bit fields to the implementation, so this pins it: keeper in
// bit 0, player_type in bits 1-2, handedness in bit 3, zero_pad2 in bits 4-7. For example 0x0B is
// 0000 1011: keeper 1, type 1, handedness 1, pad 0.
TEST(RecordLayout, Byte28PacksItsFieldsFromTheLowestBitUp) {
    struct {
        uint8_t byte;
        unsigned keeper, type, handedness, pad;
    } cases[] = {
        {0x01, 1, 0, 0, 0x0}, {0x02, 0, 1, 0, 0x0}, {0x04, 0, 2, 0, 0x0},
        {0x06, 0, 3, 0, 0x0}, {0x08, 0, 0, 1, 0x0}, {0x10, 0, 0, 0, 0x1},
        {0x80, 0, 0, 0, 0x8}, {0x0B, 1, 1, 1, 0x0}, {0xF6, 0, 3, 0, 0xF},
    };
    for (const auto& c : cases) {
        // Without the cast to int the stream would print the byte as a character.
        SCOPED_TRACE(testing::Message() << "byte 28 = 0x" << std::hex << int(c.byte));
        PLAYER_STRUCT player = with_byte28(c.byte);
        EXPECT_EQ(player.keeper, c.keeper);
        EXPECT_EQ(player.player_type, c.type);
        EXPECT_EQ(player.handedness, c.handedness);
        EXPECT_EQ(player.zero_pad2, c.pad);
        // The neighbouring bytes are not part of the bit fields.
        EXPECT_EQ(player.bowler_type, 0);
        EXPECT_EQ(player.speed, 0);
    }
}

// 0xF6 has keeper and handedness clear and the other bits set. Setting bit 3 gives 0xFE, setting
// bit 0 gives 0xF7, and type 3 to 2 clears bit 1 alone, giving 0xF4.
TEST(RecordLayout, ChangingOneBitFieldKeepsTheOtherBits) {
    PLAYER_STRUCT player = with_byte28(0xF6);
    player.handedness = !player.handedness;
    EXPECT_EQ(byte28(player), 0xFE);

    // Starts again from 0xF6, so that the changes do not add up.
    player = with_byte28(0xF6);
    player.keeper = !player.keeper;
    EXPECT_EQ(byte28(player), 0xF7);

    player = with_byte28(0xF6);
    player.player_type = 2;
    EXPECT_EQ(byte28(player), 0xF4);
}

TEST(RecordLayout, FieldsSitAtTheirFileOffsets) {
    unsigned char bytes[37];
    // Each byte holds its offset plus one, so an expected value of 30 means offset 29. Value 29 is
    // missing from the player's checks because byte 28 is split among the bit fields.
    for (unsigned i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(i + 1);
    PLAYER_STRUCT player;
    std::memcpy(&player, bytes, sizeof player);
    EXPECT_EQ(player.name[0], 1);
    EXPECT_EQ(player.name[24], 25);
    EXPECT_EQ(player.fielding_pos, 26);
    EXPECT_EQ(player.zero_pad1, 27);
    EXPECT_EQ(player.bowler_type, 28);
    EXPECT_EQ(player.speed, 30);
    EXPECT_EQ(player.acceleration, 31);
    EXPECT_EQ(player.stamina, 32);
    EXPECT_EQ(player.precision, 33);
    EXPECT_EQ(player.strength, 34);
    EXPECT_EQ(player.batting, 35);
    EXPECT_EQ(player.bowling, 36);
    EXPECT_EQ(player.fielding, 37);

    TEAM_STRUCT team;
    // The team record takes the front of the same 37 bytes, so neither struct may grow past that
    // without a longer array.
    std::memcpy(&team, bytes, sizeof team);
    EXPECT_EQ(team.name[24], 25);
    EXPECT_EQ(team.abbr[0], 26);
    EXPECT_EQ(team.abbr[2], 28);
    EXPECT_EQ(team.padding1, 29);
    EXPECT_EQ(team.emblem, 30);
    EXPECT_EQ(team.padding2, 31);
}

// Several bits may be set at once, and the order of the tests decides. Bit 0x02 wins first, as
// Speed with 0x40 and Fast without; then 0x10, 0x20 and 0x01. So 0x32 is Fast, 0x30 Leg Spin and
// 0x21 Off Spin, while 0x40 alone falls through to the last name.
TEST(RecordNames, BowlTypeTakesTheFirstTestThatHolds) {
    struct {
        uint8_t type;
        const char* name;
    } cases[] = {
        {0x42, "Speed"},          {0x43, "Speed"},          {0xC2, "Speed"},
        {0x02, "Fast"},           {0x12, "Fast"},           {0x32, "Fast"},
        {0x10, "Leg Spin"},       {0x30, "Leg Spin"},       {0x11, "Leg Spin"},
        {0x20, "Off Spin"},       {0x21, "Off Spin"},       {0x01, "Medium"},
        {0x41, "Medium"},         {0x00, "All Round Spin"}, {0x40, "All Round Spin"},
        {0x8C, "All Round Spin"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(bowl_type(c.type), c.name) << "type 0x" << std::hex << int(c.type);
}

TEST(RecordNames, PlayerTypeLooksAtTheTwoLowBitsOnly) {
    const char* names[] = {"Bowler", "Bowler", "Batsman", "All rounder"};
    for (uint8_t type = 0; type < 4; ++type) {
        EXPECT_STREQ(player_type(type), names[type]) << "type " << int(type);
        // 0xFC sets the six upper bits, so type 2 becomes 0xFE and must still read as Batsman.
        EXPECT_STREQ(player_type(static_cast<uint8_t>(type | 0xFC)), names[type])
            << "type " << int(type) << " with high bits";
    }
}

TEST(RecordNames, ClearedRecordsReadAsUnnamedDefaults) {
    PLAYER_STRUCT player{};
    EXPECT_EQ(field_length(player.name, sizeof player.name), 0u);
    // The position name and the keeper flag are separate fields: a zeroed record has the position
    // Keeper with the flag off.
    EXPECT_STREQ(FIELDING_POS[player.fielding_pos], "Keeper");
    EXPECT_EQ(player.keeper, 0);
    EXPECT_STREQ(player_type(player.player_type), "Bowler");
    EXPECT_EQ(player.handedness, 0);  // Right
    EXPECT_STREQ(bowl_type(player.bowler_type), "All Round Spin");

    TEAM_STRUCT team{};
    EXPECT_EQ(field_length(team.name, sizeof team.name), 0u);
    EXPECT_EQ(field_length(team.abbr, sizeof team.abbr), 0u);
    EXPECT_EQ(team.emblem, 0);
}

TEST(RecordNames, TextEndsAtItsZeroByteOrItsField) {
    TEAM_STRUCT team;
    std::memset(&team, 'x', sizeof team);  // abbr runs on into padding1 and beyond
    // With no zero byte anywhere, only the size passed in stops the count.
    EXPECT_EQ(field_length(team.name, sizeof team.name), 25u);
    EXPECT_EQ(field_length(team.abbr, sizeof team.abbr), 3u);
    team.abbr[1] = 0;
    EXPECT_EQ(field_length(team.abbr, sizeof team.abbr), 1u);
    team.name[19] = 0;
    EXPECT_EQ(field_length(team.name, sizeof team.name), 19u);
}

}  // namespace
