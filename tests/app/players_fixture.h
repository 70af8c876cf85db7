// What the tests of the players, the playlists and the web and PDF viewers
// share: their fixtures (made by scripts/make-media-fixtures.sh) and the
// texts of the message boxes shown.
#pragma once

#include "test_support/run_command.h"
#include "test_support/scripted_prompts.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

inline std::string PlayerFixturePath(const std::string& name)
{
    return std::string(VISTREL_TEST_DATA) + "/fixtures/players/" + name;
}

inline std::string PlayerFixtureBytes(const std::string& name)
{
    std::ifstream in(PlayerFixturePath(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The page numbers of the headings of a printed sample document ("Page N
// of the sample"), in the printed file's order.
inline std::vector<int> PrintedHeadings(const std::string& pdf)
{
    const std::string text = RunCommand("pdftotext -layout '" + pdf + "' -");
    static const std::regex heading("Page ([0-9]+) of the sample");
    std::vector<int> pages;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), heading); it != std::sregex_iterator(); ++it)
        pages.push_back(std::stoi((*it)[1].str()));
    return pages;
}
