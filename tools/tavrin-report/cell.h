// One value of a journal row as the report passes it on: its text (none for
// NULL) and whether SQLite holds it as a number rather than as text.
#pragma once

#include <optional>
#include <string>
#include <utility>

struct TCell {
    std::optional<std::string> Text;
    bool Number = false;

    TCell() = default;
    TCell(std::nullopt_t) {}
    TCell(std::string text) : Text(std::move(text)) {}
    TCell(std::optional<std::string> text, bool number) : Text(std::move(text)), Number(number) {}
};
