#pragma once

// A table of cvars kept as a test data file (name, default, flag words; see
// core/app/testdata/app_cvars.tsv), checked against what the live registry holds. The flag
// words carry their wire values here, not the engine's constants, so a wrong constant shows.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/Version.h"
#include "engine/core/cvar/CvarRegistry.h"

namespace CvarTable {

struct Row {
    std::string name;
    std::string defaultValue;
    uint32_t flags = 0;
    int line = 0;
};

// Every flag a table may name; registry flags outside these are not compared.
inline constexpr uint32_t kTableFlags = 0x1 | 0x2 | 0x4 | 0x8 | 0x20 | 0x40 | 0x100 | 0x200;

inline uint32_t FlagOfWord(const std::string& word)
{
    struct Word {
        const char* word;
        uint32_t flag;
    };
    static constexpr Word kWords[] = { { "archive", 0x1 }, { "userinfo", 0x2 }, { "serverinfo", 0x4 },
        { "systeminfo", 0x8 }, { "latched", 0x20 }, { "readonly", 0x40 }, { "temporary", 0x100 },
        { "cheat", 0x200 } };
    for (const Word& w : kWords) {
        if (word == w.word)
            return w.flag;
    }
    ADD_FAILURE() << "unknown flag word '" << word << "'";
    return 0;
}

inline void Substitute(std::string& text, const std::string& mark, const std::string& value)
{
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
        text.replace(at, mark.size(), value);
}

// The rows of the table at path, in file order; "#" lines are comments.
inline std::vector<Row> Read(const std::string& path)
{
    std::ifstream file(path);
    EXPECT_TRUE(file) << "cannot read " << path;
    std::vector<Row> rows;
    int number = 0;
    for (std::string line; std::getline(file, line);) {
        number++;
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> columns;
        std::istringstream fields(line);
        for (std::string column; std::getline(fields, column, '\t');)
            columns.push_back(column);
        if (columns.size() != 3) {
            ADD_FAILURE() << path << ":" << number << ": three tab-separated columns expected";
            continue;
        }
        Row row { columns[0], columns[1], 0, number };
        Substitute(row.defaultValue, "{version}", Version::kVersion);
        Substitute(row.defaultValue, "{date}", Version::kBuildDate);
        if (columns[2] != "-") {
            std::istringstream words(columns[2]);
            for (std::string word; std::getline(words, word, ',');)
                row.flags |= FlagOfWord(word);
        }
        rows.push_back(row);
    }
    EXPECT_FALSE(rows.empty()) << path;
    return rows;
}

// Each row's cvar exists, was registered by the engine (not made by a user) with the row's
// default, and carries exactly the row's flags among those a table can name.
inline void ExpectRegistered(const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name + " (line " + std::to_string(row.line) + ")");
        Cvar::CvarRecord record;
        if (!Cvar::FindCvar(row.name, record)) {
            ADD_FAILURE() << "not registered";
            continue;
        }
        EXPECT_EQ(record.defaultValue, row.defaultValue);
        EXPECT_EQ(record.flags & kTableFlags, row.flags);
        EXPECT_FALSE(record.flags & Cvar::UserCreated);
    }
}

} // namespace CvarTable
