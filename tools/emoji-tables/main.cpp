// Writes the emoji tables the client compiles in: the catalogue from Unicode's emoji-test.txt
// (fully-qualified emoji only, skin-tone variants left out, with group, subgroup and name) and the
// Extended_Pictographic and Emoji_Presentation ranges from emoji-data.txt.
//
//   vantu-emoji-tables <emoji-test.txt> <emoji-data.txt> <output.cpp>
//
// Runs on the build machine, so it uses the standard library only.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Entry
{
    std::vector<char32_t> codePoints;
    std::string name;
    std::size_t group = 0;
    std::size_t subgroup = 0;
};

struct Range
{
    char32_t first;
    char32_t last;
};

constexpr char32_t SKIN_TONE_FIRST = 0x1F3FB;
constexpr char32_t SKIN_TONE_LAST = 0x1F3FF;

std::string trim(const std::string &text)
{
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return {};
    const auto end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

bool startsWith(const std::string &text, const std::string &prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// "1F600 FE0F" -> code points; false on anything that is not hexadecimal.
bool parseCodePoints(const std::string &field, std::vector<char32_t> &out)
{
    std::istringstream words(field);
    std::string word;
    while (words >> word) {
        std::size_t used = 0;
        unsigned long value = 0;
        try {
            value = std::stoul(word, &used, 16);
        } catch (...) {
            return false;
        }
        if (used != word.size() || value > 0x10FFFF)
            return false;
        out.push_back(static_cast<char32_t>(value));
    }
    return !out.empty();
}

// The comment of a test line reads "<emoji> E<version> <name>"; the name is what follows the version.
std::string nameFromComment(const std::string &comment)
{
    std::istringstream words(comment);
    std::string word;
    std::size_t position = 0;
    while (words >> word) {
        if (word.size() > 1 && word[0] == 'E' && (word[1] >= '0' && word[1] <= '9')) {
            position = static_cast<std::size_t>(words.tellg());
            if (words.tellg() < 0)
                return {};
            return trim(comment.substr(position));
        }
    }
    return {};
}

std::size_t indexOf(std::vector<std::string> &names, const std::string &name)
{
    const auto it = std::find(names.begin(), names.end(), name);
    if (it != names.end())
        return static_cast<std::size_t>(it - names.begin());
    names.push_back(name);
    return names.size() - 1;
}

bool readCatalogue(const char *path, std::vector<Entry> &entries, std::vector<std::string> &groups,
                   std::vector<std::string> &subgroups)
{
    std::ifstream in(path);
    if (!in) {
        std::cerr << "cannot read " << path << '\n';
        return false;
    }
    std::string group;
    std::string subgroup;
    std::string line;
    while (std::getline(in, line)) {
        if (startsWith(line, "# group:")) {
            group = trim(line.substr(8));
            continue;
        }
        if (startsWith(line, "# subgroup:")) {
            subgroup = trim(line.substr(11));
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        const auto semicolon = line.find(';');
        const auto hash = line.find('#');
        if (semicolon == std::string::npos || hash == std::string::npos || hash < semicolon)
            continue;
        if (trim(line.substr(semicolon + 1, hash - semicolon - 1)) != "fully-qualified")
            continue;
        Entry entry;
        if (!parseCodePoints(line.substr(0, semicolon), entry.codePoints))
            continue;
        const bool skinTone = std::any_of(entry.codePoints.begin(), entry.codePoints.end(),
                                          [](char32_t c) { return c >= SKIN_TONE_FIRST && c <= SKIN_TONE_LAST; });
        if (skinTone)
            continue;
        entry.name = nameFromComment(line.substr(hash + 1));
        if (entry.name.empty() || group.empty())
            continue;
        entry.group = indexOf(groups, group);
        entry.subgroup = indexOf(subgroups, subgroup);
        entries.push_back(std::move(entry));
    }
    return !entries.empty();
}

bool readProperties(const char *path, std::map<std::string, std::vector<Range>> &properties)
{
    std::ifstream in(path);
    if (!in) {
        std::cerr << "cannot read " << path << '\n';
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        const auto hash = line.find('#');
        const std::string data = trim(line.substr(0, hash));
        const auto semicolon = data.find(';');
        if (data.empty() || semicolon == std::string::npos)
            continue;
        const std::string codes = trim(data.substr(0, semicolon));
        const std::string property = trim(data.substr(semicolon + 1));
        const auto dots = codes.find("..");
        std::vector<char32_t> first;
        std::vector<char32_t> last;
        if (!parseCodePoints(codes.substr(0, dots), first))
            continue;
        if (dots == std::string::npos)
            last = first;
        else if (!parseCodePoints(codes.substr(dots + 2), last))
            continue;
        properties[property].push_back({first.front(), last.front()});
    }
    return true;
}

std::vector<Range> merged(std::vector<Range> ranges)
{
    std::sort(ranges.begin(), ranges.end(), [](const Range &a, const Range &b) { return a.first < b.first; });
    std::vector<Range> out;
    for (const Range &range : ranges) {
        if (!out.empty() && range.first <= out.back().last + 1)
            out.back().last = std::max(out.back().last, range.last);
        else
            out.push_back(range);
    }
    return out;
}

// UTF-16 code units as \x escapes: each escape is followed by another backslash or the closing
// quote, so no hexadecimal digit can run into it.
std::string utf16Literal(const std::vector<char32_t> &codePoints)
{
    std::string out = "u\"";
    char buffer[16];
    auto unit = [&](unsigned value) {
        std::snprintf(buffer, sizeof buffer, "\\x%04X", value);
        out += buffer;
    };
    for (char32_t c : codePoints) {
        if (c >= 0x10000) {
            const char32_t v = c - 0x10000;
            unit(0xD800 + (v >> 10));
            unit(0xDC00 + (v & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out + '"';
}

// UTF-8 text with three-digit octal escapes for everything outside printable ASCII.
std::string utf8Literal(const std::string &text)
{
    std::string out = "\"";
    char buffer[8];
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F || c == '?') {
            std::snprintf(buffer, sizeof buffer, "\\%03o", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + '"';
}

void writeRanges(std::ostream &out, const char *name, const std::vector<Range> &ranges)
{
    out << "const CodePointRange " << name << "[] = {\n";
    for (const Range &range : ranges)
        out << "    {0x" << std::hex << std::uppercase << static_cast<unsigned long>(range.first) << ", 0x"
            << static_cast<unsigned long>(range.last) << std::dec << "},\n";
    out << "};\nconst std::size_t " << name << "_SIZE = " << ranges.size() << ";\n\n";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::cerr << "usage: vantu-emoji-tables <emoji-test.txt> <emoji-data.txt> <output.cpp>\n";
        return 2;
    }
    std::vector<Entry> entries;
    std::vector<std::string> groups;
    std::vector<std::string> subgroups;
    if (!readCatalogue(argv[1], entries, groups, subgroups)) {
        std::cerr << "no emoji found in " << argv[1] << '\n';
        return 1;
    }
    std::map<std::string, std::vector<Range>> properties;
    if (!readProperties(argv[2], properties) || properties["Extended_Pictographic"].empty() ||
        properties["Emoji_Presentation"].empty()) {
        std::cerr << "no emoji properties found in " << argv[2] << '\n';
        return 1;
    }

    std::ostringstream out;
    out << "// Generated by vantu-emoji-tables from Unicode's emoji data files. Do not edit.\n"
        << "#include \"emoji/EmojiData_p.h\"\n\nnamespace vantu::emoji::data {\n\n";
    out << "const CatalogueRow CATALOGUE[] = {\n";
    for (const Entry &entry : entries)
        out << "    {" << utf16Literal(entry.codePoints) << ", " << utf8Literal(entry.name) << ", " << entry.group
            << ", " << entry.subgroup << "},\n";
    out << "};\nconst std::size_t CATALOGUE_SIZE = " << entries.size() << ";\n\n";
    out << "const char *const GROUPS[] = {\n";
    for (const std::string &text : groups)
        out << "    " << utf8Literal(text) << ",\n";
    out << "};\nconst std::size_t GROUP_COUNT = " << groups.size() << ";\n\n";
    out << "const char *const SUBGROUPS[] = {\n";
    for (const std::string &text : subgroups)
        out << "    " << utf8Literal(text) << ",\n";
    out << "};\nconst std::size_t SUBGROUP_COUNT = " << subgroups.size() << ";\n\n";
    writeRanges(out, "PICTOGRAPHIC", merged(properties["Extended_Pictographic"]));
    writeRanges(out, "PRESENTATION", merged(properties["Emoji_Presentation"]));
    out << "} // namespace vantu::emoji::data\n";

    std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file) {
        std::cerr << "cannot write " << argv[3] << '\n';
        return 1;
    }
    return 0;
}
