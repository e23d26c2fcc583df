/*
 * Tests two settings rules: when the stored hardware acceleration preference counts as disabled,
 * and which directory holds the settings for a given set of environment variables.
 */
#include "Settings.h"

#include <gtest/gtest.h>

#include <map>

namespace solva {
namespace {

TEST(HardwareAccelerationPreference, ReadRule)
{
    struct Case { const char* name; std::optional<std::string> content; bool disabled; };
    for (const Case& c : {
             // Only a single "1", optionally surrounded by white space including Unicode spaces,
             // disables acceleration. Other text, invalid UTF-8 such as overlong or surrogate
             // encodings, a NUL and missing content all leave it enabled.
             Case{"exactly one", "1", true},
             Case{"one and line break", "1\n", true},
             Case{"one and CRLF", "1\r\n", true},
             Case{"spaces around", " 1 ", true},
             Case{"tabs around", "\t1\t", true},
             Case{"unicode white space around", "\u00a01\u3000", true},
             Case{"true", "true", false},
             Case{"zero", "0", false},
             Case{"zero one", "01", false},
             Case{"yes", "yes", false},
             Case{"one one", "11", false},
             Case{"one space one", "1 1", false},
             Case{"empty", "", false},
             Case{"only white space", " \n", false},
             Case{"missing", std::nullopt, false},
             Case{"not UTF-8", std::string("1\xff"), false},
             Case{"overlong encoding", std::string("\xc0\xb1"), false},
             Case{"encoded surrogate", std::string("1\xed\xa0\x80"), false},
             Case{"NUL after one", std::string("1\0", 2), false},
         })
        EXPECT_EQ(hardwareAccelerationDisabled(c.content), c.disabled) << c.name;
}

TEST(SettingsDirectory, Rule)
{
    using Env = std::map<std::string, std::string>;
    struct Case { const char* name; Env env; std::filesystem::path expected; };
    for (const Case& c : {
             // Precedence is APPDATA, then an absolute XDG_CONFIG_HOME, then HOME/.config, then a
             // relative directory name.
             Case{"APPDATA wins", {{"APPDATA", "/a"}, {"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, "/a/com.kerno.desktop"},
             Case{"XDG config home", {{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, "/x/com.kerno.desktop"},
             Case{"relative XDG config home is ignored", {{"XDG_CONFIG_HOME", "rel"}, {"HOME", "/h"}}, "/h/.config/com.kerno.desktop"},
             Case{"home", {{"HOME", "/h"}}, "/h/.config/com.kerno.desktop"},
             Case{"nothing: working directory", {}, "com.kerno.desktop"},
         }) {
        // Reads the case's map instead of the process environment; an unset name gives nullopt.
        const auto lookup = [&](const char* name) -> std::optional<std::string> {
            const auto found = c.env.find(name);
            return found == c.env.end() ? std::nullopt : std::optional<std::string>(found->second);
        };
        EXPECT_EQ(settingsDirectory(lookup), c.expected) << c.name;
    }
}

} // namespace
} // namespace solva
