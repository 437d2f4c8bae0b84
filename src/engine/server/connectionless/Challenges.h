#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "engine/network/NetAddress.h"

// Challenges prove that a requester receives packets at the address it claims: a random
// byte string handed out on "getchallenge" and accepted once, from the same host, within
// server.challenge.timeout seconds. The store lives as long as the program. Main thread only.

using ChallengeClock = std::chrono::steady_clock;

// Makes a challenge for from's host and returns its text: the bytes in lower-case
// hexadecimal. A full store forgets its oldest challenge.
[[nodiscard]] std::string SV_IssueChallenge(const netAddress_t& from, ChallengeClock::time_point now = ChallengeClock::now());

// True when text (hexadecimal of either case) names a live challenge of from's host, any
// port; the challenge is then used up and age, when given, is set to the time since issue.
[[nodiscard]] bool SV_MatchChallenge(const netAddress_t& from, std::string_view text,
    std::chrono::nanoseconds* age = nullptr, ChallengeClock::time_point now = ChallengeClock::now());

// Forgets every expired challenge.
void SV_CleanupChallenges(ChallengeClock::time_point now = ChallengeClock::now());

// server.challenge.timeout: the lifetime, in seconds, of the challenges issued from now on.
[[nodiscard]] int SV_ChallengeTimeout();

// Forgets every challenge: a server that shuts down honours none it issued.
void SV_ClearChallenges();

// Challenges held, expired ones not yet removed included.
[[nodiscard]] size_t SV_ChallengeCount();
