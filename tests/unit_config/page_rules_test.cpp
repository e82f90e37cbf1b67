// Rules of the name, password, code page and time pages.
#include <string>

#include <gtest/gtest.h>

#include "config/model/page_rules.h"
#include "config/model/time_rules.h"

namespace px {
namespace {

TEST(PageRules, ServerNameRulesFirstFailingWins) {
    // CheckServerName returns 1 for a good name, or the code of the first rule it breaks. The
    // codes are -1 for empty, -2 for longer than 14, -3 for characters other than letters, digits
    // and '-', -4 for all digits, and -5 for a leading '-'. "0123456789012345" is both too long
    // and numeric, and gives -2.
    struct Case {
        const char* name;
        int result;
    } cases[] = {
        {"NAS-01", 1},        {"", -1},          {"ABCDEFGHIJKLMNO", -2}, {"ABCDEFGHIJKLMN", 1},
        {"my nas", -3},       {"nas_1", -3},     {"n\xe4s", -3},          {"01234", -4},
        {"-nas", -5},         {"---", -5},       {"0123456789012345", -2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckServerName(c.name), c.result) << c.name;
    EXPECT_STREQ(ServerNameMessage(-4), "The server name cannot be pure number.");
}

TEST(PageRules, PasswordNeedsTwoEqualTextsUnlessKept) {
    // New texts up to 64 characters pass only when both are equal, case included, and an empty new
    // password is refused. Keeping the current password (first argument true) accepts empty texts.
    const std::string max(64, 'p'), over(65, 'p');
    EXPECT_TRUE(CheckNewPassword(true, "", ""));
    EXPECT_TRUE(CheckNewPassword(false, "secret", "secret"));
    EXPECT_TRUE(CheckNewPassword(false, max, max));
    EXPECT_FALSE(CheckNewPassword(false, over, over));
    EXPECT_FALSE(CheckNewPassword(false, "", ""));
    EXPECT_FALSE(CheckNewPassword(false, "secret", "Secret"));
}

TEST(PageRules, LanguageDefaults) {
    EXPECT_EQ(DefaultCodePage(SystemLanguage::Japanese), 932);
    EXPECT_EQ(DefaultCodePage(SystemLanguage::Other), 437);  // e.g. Portuguese
    EXPECT_EQ(DefaultCodePage(SystemLanguage::Chinese), 950);
    EXPECT_EQ(DefaultZoneIndex(SystemLanguage::German), 23);
    EXPECT_EQ(DefaultZoneIndex(SystemLanguage::Russian), 34);
    // CodePagePosition gives the list index of a code page, or -1 when the page is not listed.
    EXPECT_EQ(CodePagePosition(850), 9);
    EXPECT_EQ(CodePagePosition(1252), -1);
}

TEST(TimeRules, ZoneListFollowsFirmwareAndServer) {
    const std::vector<std::string> server = {"A", "B"};
    // For 3.7.9 and 3.8.2 the server's list is ignored and 63 zones are used. For 3.8.3 a
    // non-empty server list is returned as given, otherwise 64 zones. 4.0.5 has 65 zones, and an
    // empty version acts like 3.8.3. Entry 46 differs between lists because zones are inserted
    // before it.
    struct Case {
        const char* version;
        bool useServer;
        size_t size;
        const char* at46;
    } cases[] = {
        {"3.7.9", true, 63, "(GMT+08:00) Beijing, Chongqing, Hong Kong, Urumqi"},
        {"3.8.2", true, 63, "(GMT+08:00) Beijing, Chongqing, Hong Kong, Urumqi"},
        {"3.8.3", false, 64, "(GMT+07:00) Bangkok, Hanoi, Jakarta"},
        {"3.8.3", true, 2, nullptr},
        {"4.0.5", false, 65, "(GMT+06:30) Myanmar"},
        {"", false, 64, "(GMT+07:00) Bangkok, Hanoi, Jakarta"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> list =
            ZoneListFor(c.version, c.useServer ? server : std::vector<std::string>(), false);
        ASSERT_EQ(list.size(), c.size) << c.version;
        if (c.at46) {
            EXPECT_EQ(list[46], c.at46) << c.version;
        }
    }
    EXPECT_EQ(TimeZones63()[34], "(GMT+03:00) Nairobi");
    // With the third argument true, 4.0.5 gives 64 zones instead of 65.
    EXPECT_EQ(ZoneListFor("4.0.5", {}, true).size(), 64u);
}

TEST(TimeRules, EditedClockRunsOnAndInvalidFieldsAreRestored) {
    const CivilSeconds t0 = ToSeconds(CivilTime{2026, 1, 2, 3, 4, 5});
    ServerClockModel m;
    // Set takes the server's clock and the local time it was read. Later results add the local
    // seconds elapsed since readAt.
    m.Set(t0, t0);

    std::string fix;
    // EditDate reads both texts, stores them as serverClock and moves readAt to the given local
    // time. fix stays empty when the time text is readable.
    m.EditDate("2009-05-26", "10:20:30", t0 + 5, &fix);
    EXPECT_TRUE(fix.empty());
    EXPECT_EQ(FormatDate(m.serverClock) + " " + FormatTime(m.serverClock), "2009-05-26 10:20:30");
    EXPECT_EQ(m.readAt, t0 + 5);

    // A year outside 1970-2037 moves nothing and is put back on leaving.
    m.EditDate("2040-01-01", "10:20:30", t0 + 6, &fix);
    EXPECT_EQ(m.readAt, t0 + 5);
    // LeaveDate returns the stored date for text it refuses, such as the year 2040 or 30 February,
    // and an empty string for a valid date.
    EXPECT_EQ(m.LeaveDate("2040-01-01"), "2009-05-26");
    EXPECT_EQ(m.LeaveDate("2009-02-30"), "2009-05-26");
    EXPECT_EQ(m.LeaveDate("2009-05-27"), "");
    EXPECT_EQ(m.LeaveTime("25:00:00"), "10:20:30");
    EXPECT_EQ(m.LeaveTime("10:20"), "10:20:30");

    // An unreadable time field takes the clock's time back.
    m.EditDate("2009-05-27", "10:2", t0 + 7, &fix);
    EXPECT_EQ(fix, "10:20:30");
    EXPECT_EQ(FormatDate(m.serverClock), "2009-05-27");

    m.EditTime("11:00:00", t0 + 10);
    EXPECT_EQ(FormatTime(m.serverClock), "11:00:00");

    std::string date, time;
    m.CheckTexts("", "", &date, &time);
    // Empty texts make CheckTexts use the clock. Dates come out as MMDDYYYY and times as HHMMSS.
    EXPECT_EQ(date + " " + time, "05272009 110000");
    std::string sendDate, sendTime;
    // The clock was edited at t0+10 and is sent at t0+50, so 40 seconds are added: 11:00:00
    // becomes 11:00:40.
    m.SendTexts(date, time, t0 + 50, &sendDate, &sendTime);
    EXPECT_EQ(sendDate + " " + sendTime, "05272009 110040");
    // Tick returns the running clock in display form.
    EXPECT_TRUE(m.Tick(t0 + 50, &date, &time));
    EXPECT_EQ(date + " " + time, "2009-05-27 11:00:40");

    // Crossing midnight and a year end.
    m.Set(ToSeconds(CivilTime{2009, 12, 31, 23, 59, 50}), t0);
    m.CheckTexts("", "", &date, &time);
    // readAt is t0 and the send happens at t0+20, so 23:59:50 plus 20 seconds rolls over into 1
    // January 2010.
    m.SendTexts(date, time, t0 + 20, &sendDate, &sendTime);
    EXPECT_EQ(sendDate + " " + sendTime, "01012010 000010");
}

TEST(TimeRules, NeverReadClockTakesTheFieldTexts) {
    ServerClockModel m;
    std::string date, time;
    // A model that was never Set takes the field texts as given and converts them to the send
    // format.
    m.CheckTexts("2009-05-26", "10:20:30", &date, &time);
    EXPECT_EQ(date + " " + time, "05262009 102030");
}

}  // namespace
}  // namespace px
