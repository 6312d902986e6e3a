// Wildcard matching (*, ?, [SET], \) with ASCII case folding and, on request, diacritic folding.
// Patterns and strings end where their views end. The matchers allocate nothing and recurse only at stars.
#pragma once

#include <string_view>

// 0: no match, 1: match, 2: no match because a star followed by more pattern met the end of the string.
// Only 1 counts as a match.
int wildcardMatch(std::string_view pattern, std::string_view string, bool ignoreCase);
// wildcardMatch(pattern, string) == 1. Note the order: string first.
bool matchesPattern(std::string_view string, std::string_view pattern, bool ignoreCase);
// A '*', '?' or '[' that no backslash escapes.
bool hasWildcard(std::string_view pattern);
// As wildcardMatch, every byte compared through table (256 entries).
int wildcardMatchFolded(std::string_view pattern, std::string_view string, bool ignoreCase,
                        const unsigned char* table);
// wildcardMatchFolded with the table of the console code page when ignoring diacritics, else identity.
bool matchesPatternFolded(std::string_view string, std::string_view pattern, bool ignoreCase,
                          bool ignoreDiacritics);

// The table that every comparison goes through: entry b is folding[b], with 'A'-'Z' further mapped to
// 'a'-'z' when ignoring case. Callers that match many strings make it once.
void makeCompareTable(unsigned char out[256], bool ignoreCase, const unsigned char* folding);
// As wildcardMatch, two bytes comparing equal when their compare-table entries are equal.
int wildcardMatchTable(std::string_view pattern, std::string_view string, const unsigned char* compare);
