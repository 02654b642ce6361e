// CSV as RFC 4180 has it: fields separated by commas, records ended by
// CRLF; a field holding a comma, a double quote, CR or LF is put in double
// quotes with each double quote doubled. An absent value is an empty field.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

std::string CsvField(std::string_view text);
std::string CsvRecord(const std::vector<std::optional<std::string>>& fields);
