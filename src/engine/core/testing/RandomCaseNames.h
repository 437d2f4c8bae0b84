#pragma once

#include <algorithm>
#include <random>
#include <string>
#include <vector>

// The queries of the look-up benchmarks: each name once, its lower-case letters raised at
// random, in a random order, so that neither the letter case nor the order of the table
// helps a lookup.
template <typename Table>
std::vector<std::string> RandomCaseNames(const Table& table, unsigned seed)
{
    std::vector<std::string> names;
    std::mt19937 random(seed);
    for (const auto& entry : table) {
        std::string name = entry.first;
        for (char& c : name) {
            if (c >= 'a' && c <= 'z' && (random() & 1))
                c = static_cast<char>(c - 'a' + 'A');
        }
        names.push_back(std::move(name));
    }
    std::shuffle(names.begin(), names.end(), random);
    return names;
}
