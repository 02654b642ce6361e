// Byte texts ("21 06 02": two hexadecimal digits per byte, one space between
// bytes) and the small text and bit helpers they rest on. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The big-endian value of the leading hexadecimal pairs of text, in 32 bits.
int32_t HexTextToInt(const std::string& text);
// Field n (from 1) of text split at separator; the last field for larger n,
// the empty text for n of 0 or less.
std::string ExtractToken(const std::string& text, int32_t n, const std::string& separator);
// The number of fields of text: separators plus one, 0 for a blank text.
int32_t CountSeparators(const std::string& text, const std::string& separator);
bool TestBit(uint16_t value, uint8_t n);
void SetBit(uint16_t& value, uint8_t n, bool on);
// The unsigned little-endian 16-bit word in bytes[0] and bytes[1], as both
// radars' records hold their words, and the writing of one.
uint16_t LittleEndianWord(const uint8_t* bytes);
void PutLittleEndianWord(uint8_t* bytes, uint16_t value);

// Decodes a byte text: one byte per space-separated field, the field's
// HexTextToInt taken modulo 256.
std::vector<uint8_t> DecodeByteText(const std::string& text);
// Formats bytes as a byte text with upper-case digits.
std::string EncodeByteText(const uint8_t* data, size_t count);
