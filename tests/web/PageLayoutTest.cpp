// SPDX-License-Identifier: AGPL-3.0-or-later
// The web page states the editor's size in its markup and style, so that the browser lays the
// panel out before its pictures arrive; those numbers must be Layout.h's, which the page's
// pictures and knob-strip.json are made from.
#include "ui/Layout.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace
{
namespace window = kronvald::layout::window;

std::string pageFile (const char* name)
{
    return juce::File (KRONVALD_SOURCE_DIR).getChildFile ("web").getChildFile (name).loadFileAsString().toStdString();
}

/** Every match of @p pattern in @p text, as the two numbers it captures. */
std::vector<std::pair<int, int>> numberPairs (const std::string& text, const std::string& pattern)
{
    std::vector<std::pair<int, int>> found;
    const std::regex re (pattern);
    for (auto it = std::sregex_iterator (text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        found.emplace_back (std::stoi ((*it)[1]), std::stoi ((*it)[2]));
    return found;
}
} // namespace

TEST (WebPage, StatesTheEditorsSizeAsLayoutNamesIt)
{
    struct Case
    {
        const char* file;
        const char* pattern; // the two numbers it captures
        std::pair<int, int> expected;
    };
    for (const auto& c : {
             Case { "index.html", R"re(id="editor-picture"[^>]*width="(\d+)" height="(\d+)")re", { window::width, window::height } }, // the panel's picture
             Case { "style.css", R"re(\.editor \{[^}]*width: min\((\d+)px, (\d+)%\))re", { window::width, 100 } }, // its box: the editor's width at most
             Case { "style.css", R"re(\.editor \{[^}]*aspect-ratio: (\d+) / (\d+);)re", { window::width, window::height } }, // in the editor's proportions
             Case { "style.css", R"re(\.meter-row \{[^}]*width: min\((\d+)px, (\d+)%\))re", { window::width, 100 } }, // the meter, as wide as the panel
         })
    {
        SCOPED_TRACE (std::string (c.file) + ": " + c.pattern);
        const auto text = pageFile (c.file);
        ASSERT_FALSE (text.empty()) << "read from " << KRONVALD_SOURCE_DIR << "/web";
        const auto found = numberPairs (text, c.pattern);
        ASSERT_EQ (found.size(), 1u);
        EXPECT_EQ (found.front(), c.expected);
    }
}
