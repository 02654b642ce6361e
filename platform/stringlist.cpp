/*
 * Case-insensitive matching for TStringList: only ASCII A to Z fold to lower case, so every other
 * byte must match exactly.
 */
#include "stringlist.h"

namespace platform {

namespace {
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

// A linear scan, so among texts differing only in case the earliest index is reported.
int TStringList::IndexOf(const std::string& text) const {
    for (size_t i = 0; i < fItems.size(); ++i)
        if (SameTextIgnoringCase(fItems[i], text)) return static_cast<int>(i);
    return -1;
}

}  // namespace platform
