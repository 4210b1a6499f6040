#pragma once

#include <cstddef>

// Tables generated at build time from Unicode's emoji data files (see tools/emoji-tables); the
// catalogue and the scanner read them through these declarations.
namespace vantu::emoji::data {

struct CatalogueRow
{
    const char16_t *emoji; // UTF-16, zero-terminated
    const char *name;      // UTF-8, as Unicode names the emoji
    unsigned short group;
    unsigned short subgroup;
};

struct CodePointRange
{
    char32_t first;
    char32_t last;
};

// Fully-qualified emoji without skin-tone variants, in Unicode's keyboard order.
extern const CatalogueRow CATALOGUE[];
extern const std::size_t CATALOGUE_SIZE;
extern const char *const GROUPS[];
extern const std::size_t GROUP_COUNT;
extern const char *const SUBGROUPS[];
extern const std::size_t SUBGROUP_COUNT;

// Sorted, non-overlapping ranges of the Extended_Pictographic and Emoji_Presentation properties.
extern const CodePointRange PICTOGRAPHIC[];
extern const std::size_t PICTOGRAPHIC_SIZE;
extern const CodePointRange PRESENTATION[];
extern const std::size_t PRESENTATION_SIZE;

} // namespace vantu::emoji::data
