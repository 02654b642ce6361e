// The names of the files the station puts in its archive: photos
// (NAME.jpg, in any case) and a photo's temporary file while it is being
// stored (NAME.jpg.XXXXXX, six letters or digits, renamed to NAME.jpg once
// complete and only then given its journal row).
#pragma once

#include <optional>
#include <string>

bool IsPhotoName(const std::string& name);
// The photo a temporary file becomes (same folder), or nothing for any
// other name.
std::optional<std::string> PhotoOfTempName(const std::string& name);
