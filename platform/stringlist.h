// TStringList: an unsorted list of texts that compares case-insensitively,
// as the form framework's list does by default. It only appends; whether a
// name is already held is the caller's question (IndexOf).
#pragma once

#include <string>
#include <vector>

namespace platform {

// Case-insensitive equality for the ASCII letters, the comparison that the
// registry and the port list use.
bool SameTextIgnoringCase(const std::string& a, const std::string& b);

class TStringList {
public:
    void Add(const std::string& text) { fItems.push_back(text); }
    // Index of the first text equal to text when letter case is ignored, or -1.
    int IndexOf(const std::string& text) const;
    int Count() const { return static_cast<int>(fItems.size()); }
    const std::string& operator[](int i) const { return fItems.at(static_cast<size_t>(i)); }
    void Clear() { fItems.clear(); }
    const std::vector<std::string>& Items() const { return fItems; }

private:
    std::vector<std::string> fItems;
};

}  // namespace platform
