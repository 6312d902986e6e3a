// Ranking the matches by the visit history and by nearness to the current directory; recording visits;
// the history's own actions (--history, --forget).
#pragma once

#include "driver/settings.h"
#include "treefile/history.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// QOPHISTORYMAX, the sum of counts past which the history is aged (10000 when unset or not a number).
double historyLimit();
// A value of QOPHISTORYMAX read as a count; false when it is none.
bool parseHistoryLimit(const char* value, double& limit);
// QOPRANK as a switch: 1 turns ranking on; anything else leaves it to --rank.
bool rankingFromEnvironment();

// Records a visit of dir (normalised here; anything but an absolute path without control characters is
// ignored) in the history. Quiet.
void recordVisitTo(const Files& f, const std::string& dir, VisitKind kind);

// Where a match stands: by frecency, then below the current directory, then the longer shared path.
struct MatchRank
{
    double score = 0;
    bool below = false;     // a subdirectory of the current directory
    std::size_t shared = 0; // bytes of the path it shares with the current directory, whole components
};
MatchRank rankOf(std::string_view path, std::string_view cwd, const History& h, std::int64_t now);

// Puts the matches in ranked order: by rankOf (the score, then below the current directory, then the
// longer shared path), ties in ascending byte order. True when the first is a clear winner: its score is
// at least four times the second's (with the second unvisited, any visit will do), or it is the only
// subdirectory of the current directory among them. cwd is absolute and normalised, or empty when unknown.
bool rankList(MatchList& list, std::string_view cwd, const History& h, std::int64_t now);

// Puts the list (at least two matches) in ranked order, reading the history; true for a clear winner.
bool rankMatches(const Files& f, MatchList& list);

// --history: the entries, best first, with their scores. The exit status.
int listHistory(const Files& f);
// --forget: takes dir out of the history. False when it was not there or the history could not be written.
bool forgetDirectory(const Files& f, const std::string& dir);
