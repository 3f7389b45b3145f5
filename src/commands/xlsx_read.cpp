// A workbook read back into the rows of an import: the zip unpacked from memory with minizip,
// its parts parsed with expat.
#include <expat.h>
#include <unzip.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "commands/text.h"
#include "commands/xlsx.h"
#include "commands/xlsx_load.h"

namespace {

// How a column without a header name is told among those left out, as CSV tells it.
constexpr const char* NO_NAME = "(no name)";

constexpr size_t MOST_UNPACKED = 64u << 20;
constexpr size_t MOST_CELLS = 100000;
constexpr size_t MOST_SHARED_STRINGS = 1000000;
constexpr int MOST_DEPTH = 64;
constexpr int LAST_ROW = 1048576;
constexpr int LAST_COLUMN = 16384;

// --- The zip, read from memory -----------------------------------------------------------------

struct memory_stream {
    const char* data = nullptr;
    ZPOS64_T size = 0;
    ZPOS64_T at = 0;
};

// minizip opens the "path" that unzOpen2_64 is given: here the stream itself.
voidpf open_memory(voidpf, const void* path, int) {
    return const_cast<void*>(path);
}

uLong read_memory(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* s = static_cast<memory_stream*>(stream);
    ZPOS64_T count = std::min<ZPOS64_T>(size, s->size - s->at);
    std::memcpy(buffer, s->data + s->at, count);
    s->at += count;
    return static_cast<uLong>(count);
}

uLong write_memory(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T tell_memory(voidpf, voidpf stream) {
    return static_cast<memory_stream*>(stream)->at;
}

long seek_memory(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* s = static_cast<memory_stream*>(stream);
    ZPOS64_T base = origin == ZLIB_FILEFUNC_SEEK_CUR   ? s->at
                    : origin == ZLIB_FILEFUNC_SEEK_END ? s->size
                                                       : 0;
    if (offset > s->size || base > s->size - offset) return -1;
    s->at = base + offset;
    return 0;
}

int close_memory(voidpf, voidpf) {
    return 0;
}

int error_memory(voidpf, voidpf) {
    return 0;
}

struct zip_reader {
    memory_stream stream;
    unzFile file = nullptr;
    size_t budget = MOST_UNPACKED;  // what the parts read so far leave of MOST_UNPACKED
};

bool open_zip(std::string_view bytes, zip_reader& zip) {
    zip.stream.data = bytes.data();
    zip.stream.size = bytes.size();
    zlib_filefunc64_def functions{};
    functions.zopen64_file = open_memory;
    functions.zread_file = read_memory;
    functions.zwrite_file = write_memory;
    functions.ztell64_file = tell_memory;
    functions.zseek64_file = seek_memory;
    functions.zclose_file = close_memory;
    functions.zerror_file = error_memory;
    zip.file = unzOpen2_64(&zip.stream, &functions);
    return zip.file != nullptr;
}

enum class part_result { done, absent, failed };

// Unpacks one part, its name taken in any case as the package format has it.
part_result read_part(zip_reader& zip, const std::string& name, std::string& out,
                      std::string& error) {
    out.clear();
    if (unzLocateFile(zip.file, name.c_str(), 2) != UNZ_OK) return part_result::absent;
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip.file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        error = name + " in the workbook is damaged";
        return part_result::failed;
    }
    std::string too_large = "the workbook is too large: its parts unpack to more than " +
                            std::to_string(MOST_UNPACKED >> 20) + " MiB";
    if ((info.flag & 1u) != 0) {
        error = name + " in the workbook is encrypted: save the workbook without a password";
        return part_result::failed;
    }
    // minizip unpacks no more than the size that the zip's directory gives.
    if (info.uncompressed_size > zip.budget) {
        error = too_large;
        return part_result::failed;
    }
    if (unzOpenCurrentFile(zip.file) != UNZ_OK) {
        error = name +
                " in the workbook cannot be unpacked (damaged, or packed in a way other "
                "than deflate)";
        return part_result::failed;
    }
    std::vector<char> buffer(1u << 16);
    bool ok = true;
    for (;;) {
        int count =
            unzReadCurrentFile(zip.file, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (count < 0) {
            error = name + " in the workbook is damaged: it cannot be unpacked";
            ok = false;
            break;
        }
        if (count == 0) break;
        out.append(buffer.data(), static_cast<size_t>(count));
    }
    int closed = unzCloseCurrentFile(zip.file);
    if (ok && closed != UNZ_OK) {
        error = name + " in the workbook is damaged: " +
                (closed == UNZ_CRCERROR ? "it fails its checksum" : "it cannot be unpacked");
        ok = false;
    }
    if (!ok) return part_result::failed;
    zip.budget -= out.size();
    return part_result::done;
}

// --- XML, as events --------------------------------------------------------------------------

// What a part's reader does with the elements, named by their local names (the namespaces of
// the package format vary between the programs that write it). Character data goes into text
// while collect is set. A reader that sets error stops the parse.
struct xml_events {
    std::function<void(std::string_view name, const char** attributes)> start;
    std::function<void(std::string_view name)> end;
    bool collect = false;
    std::string text;
    std::string error;
};

struct xml_parse {
    XML_Parser parser = nullptr;
    xml_events* events = nullptr;
    int depth = 0;
    bool stopped = false;  // expat may still call a handler or two after a stop
};

std::string_view local_name(const char* name) {
    std::string_view n = name;
    size_t bar = n.rfind('|');
    return bar == std::string_view::npos ? n : n.substr(bar + 1);
}

// The value of the attribute with the local name, or nullptr. Namespaced says whether it must
// have a namespace (as r:id does) or must have none.
const char* attribute(const char** attributes, std::string_view name, bool namespaced = false) {
    for (const char** a = attributes; *a != nullptr; a += 2) {
        bool has_namespace = std::strchr(a[0], '|') != nullptr;
        if (has_namespace == namespaced && local_name(a[0]) == name) return a[1];
    }
    return nullptr;
}

void stop(xml_parse& p, const std::string& error) {
    if (p.stopped) return;
    if (p.events->error.empty()) p.events->error = error;
    p.stopped = true;
    XML_StopParser(p.parser, XML_FALSE);
}

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& p = *static_cast<xml_parse*>(data);
    if (p.stopped) return;
    if (++p.depth > MOST_DEPTH) return stop(p, "its elements are nested too deeply");
    if (p.events->start) p.events->start(local_name(name), attributes);
    if (!p.events->error.empty()) stop(p, p.events->error);
}

void XMLCALL on_end(void* data, const XML_Char* name) {
    auto& p = *static_cast<xml_parse*>(data);
    if (p.stopped) return;
    --p.depth;
    if (p.events->end) p.events->end(local_name(name));
    if (!p.events->error.empty()) stop(p, p.events->error);
}

void XMLCALL on_text(void* data, const XML_Char* text, int length) {
    auto& p = *static_cast<xml_parse*>(data);
    if (!p.stopped && p.events->collect) p.events->text.append(text, static_cast<size_t>(length));
}

// A part never declares a document type: one that does might define entities that grow without
// bound.
void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    stop(*static_cast<xml_parse*>(data), "it holds a document type declaration");
}

bool parse_xml(std::string_view xml, const std::string& part, xml_events& events,
               std::string& error) {
    xml_parse p;
    p.events = &events;
    p.parser = XML_ParserCreateNS(nullptr, '|');
    if (p.parser == nullptr) {
        error = "out of memory for " + part;
        return false;
    }
    XML_SetUserData(p.parser, &p);
    XML_SetElementHandler(p.parser, on_start, on_end);
    XML_SetCharacterDataHandler(p.parser, on_text);
    XML_SetStartDoctypeDeclHandler(p.parser, on_doctype);
    bool ok =
        XML_Parse(p.parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
    if (!ok) {
        std::string why = !events.error.empty()
                              ? events.error
                              : std::string("it is not well-formed XML: ") +
                                    XML_ErrorString(XML_GetErrorCode(p.parser)) + " (its line " +
                                    std::to_string(XML_GetCurrentLineNumber(p.parser)) + ")";
        error = part + " in the workbook cannot be read: " + why;
    }
    XML_ParserFree(p.parser);
    return ok;
}

// --- The parts -----------------------------------------------------------------------------------

bool is_true(const char* value) {
    return value != nullptr && (std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0);
}

// A decimal count of at most nine digits, or -1.
long long count_of(std::string_view text) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != text.npos)
        return -1;
    long long value = 0;
    for (char c : text) value = value * 10 + (c - '0');
    return value;
}

struct workbook_part {
    std::string sheet_name;
    std::string sheet_id;  // the relationship that names the first sheet's part
    bool date1904 = false;
    bool has_sheet = false;
};

bool read_workbook(std::string_view xml, workbook_part& book, std::string& error) {
    xml_events events;
    events.start = [&](std::string_view name, const char** attributes) {
        if (name == "workbookPr") book.date1904 = is_true(attribute(attributes, "date1904"));
        if (name != "sheet" || book.has_sheet) return;
        const char* id = attribute(attributes, "id", true);
        const char* sheet_name = attribute(attributes, "name");
        if (id == nullptr) {
            events.error = "its first sheet names no part";
            return;
        }
        book.has_sheet = true;
        book.sheet_id = id;
        book.sheet_name = sheet_name != nullptr ? sheet_name : "";
    };
    return parse_xml(xml, "xl/workbook.xml", events, error);
}

struct relationship {
    std::string type;
    std::string target;
};

bool read_relationships(std::string_view xml, const std::string& part,
                        std::map<std::string, relationship>& out, std::string& error) {
    xml_events events;
    events.start = [&](std::string_view name, const char** attributes) {
        if (name != "Relationship") return;
        const char* id = attribute(attributes, "Id");
        const char* type = attribute(attributes, "Type");
        const char* target = attribute(attributes, "Target");
        const char* mode = attribute(attributes, "TargetMode");
        if (id == nullptr || target == nullptr ||
            (mode != nullptr && std::strcmp(mode, "Internal")))
            return;
        out[id] = {type != nullptr ? type : "", target};
    };
    return parse_xml(xml, part, events, error);
}

// The part that a target of xl/workbook.xml names: relative to xl/, or from the top after a
// '/'. Empty when it leads out of the package.
std::string part_named(const std::string& target) {
    std::vector<std::string> steps;
    std::string path = target.rfind('/', 0) == 0 ? target.substr(1) : "xl/" + target;
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        std::string step = path.substr(at, slash - at);
        if (step == "..") {
            if (steps.empty()) return "";
            steps.pop_back();
        } else if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        at = slash + 1;
    }
    std::string out;
    for (const std::string& step : steps) out += (out.empty() ? "" : "/") + step;
    return out;
}

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool read_shared_strings(std::string_view xml, const std::string& part,
                         std::vector<std::string>& strings, std::string& error) {
    xml_events events;
    bool in_item = false;
    int phonetic = 0;  // inside the reading aids of East Asian text, which are not the text
    std::string item;
    events.start = [&](std::string_view name, const char**) {
        if (name == "si") {
            in_item = true;
            item.clear();
        } else if (name == "rPh") {
            ++phonetic;
        } else if (name == "t" && in_item && phonetic == 0) {
            events.collect = true;
            events.text.clear();
        }
    };
    events.end = [&](std::string_view name) {
        if (name == "t" && events.collect) {
            item += events.text;
            events.collect = false;
        } else if (name == "rPh") {
            --phonetic;
        } else if (name == "si" && in_item) {
            if (strings.size() == MOST_SHARED_STRINGS) {
                events.error =
                    "it has more than " + std::to_string(MOST_SHARED_STRINGS) + " strings";
                return;
            }
            strings.push_back(item);
            in_item = false;
        }
    };
    return parse_xml(xml, part, events, error);
}

// Whether a number format shows a date or a time: it has a date or time letter outside quoted
// text, escaped characters and colours in brackets.
bool is_date_format(std::string_view code) {
    bool quoted = false;
    for (size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;
        } else if (c == '[') {
            size_t close = code.find(']', i);
            if (close == std::string_view::npos) return false;
            std::string_view inside = code.substr(i + 1, close - i - 1);
            if (!inside.empty() && std::strchr("hHmMsS", inside[0]) != nullptr) return true;
            i = close;
        } else if (std::strchr("dDmMyYhHsS", c) != nullptr) {
            return true;
        }
    }
    return false;
}

bool is_date_format_id(long long id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

// Which cell styles, by index, show a number as a date or a time.
bool read_styles(std::string_view xml, const std::string& part, std::vector<bool>& date_styles,
                 std::string& error) {
    xml_events events;
    std::map<long long, bool> custom;
    std::vector<long long> style_formats;
    bool in_cell_styles = false;
    events.start = [&](std::string_view name, const char** attributes) {
        if (name == "numFmt") {
            const char* id = attribute(attributes, "numFmtId");
            const char* code = attribute(attributes, "formatCode");
            if (id != nullptr && code != nullptr) custom[count_of(id)] = is_date_format(code);
        } else if (name == "cellXfs") {
            in_cell_styles = true;
        } else if (name == "xf" && in_cell_styles) {
            const char* id = attribute(attributes, "numFmtId");
            if (style_formats.size() == MOST_CELLS) {
                events.error = "it has more than " + std::to_string(MOST_CELLS) + " cell styles";
                return;
            }
            style_formats.push_back(id != nullptr ? count_of(id) : 0);
        }
    };
    events.end = [&](std::string_view name) {
        if (name == "cellXfs") in_cell_styles = false;
    };
    if (!parse_xml(xml, part, events, error)) return false;
    for (long long id : style_formats) {
        auto found = custom.find(id);
        date_styles.push_back(found != custom.end() ? found->second : is_date_format_id(id));
    }
    return true;
}

// --- The sheet -----------------------------------------------------------------------------------

enum class cell_kind { blank, text, number, date, boolean, error_value, fault };

struct sheet_cell {
    int row = 0;
    int column = 0;  // from 0
    cell_kind kind = cell_kind::blank;
    std::string text;  // the text, the number as text, or the fault
};

std::string column_letters(int column) {
    std::string out;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        out.insert(out.begin(), static_cast<char>('A' + (c - 1) % 26));
    return out;
}

std::string cell_name(int row, int column) {
    return column_letters(column) + std::to_string(row);
}

// A cell reference such as "B14": its column from 0 and its row. False for anything else.
bool parse_reference(std::string_view ref, int& row, int& column) {
    size_t at = 0;
    int c = 0;
    while (at < ref.size() && at < 3 && std::isalpha(static_cast<unsigned char>(ref[at])) != 0)
        c = c * 26 + (std::toupper(static_cast<unsigned char>(ref[at++])) - 'A' + 1);
    long long r = count_of(ref.substr(at));
    if (at == 0 || c > LAST_COLUMN || r < 1 || r > LAST_ROW) return false;
    row = static_cast<int>(r);
    column = c - 1;
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A string as a spreadsheet means it: "_xHHHH_" is the character U+HHHH (so "_x005F_" is an
// underscore), as spreadsheets write the characters that XML cannot hold.
std::string unescaped(const std::string& text) {
    if (text.find("_x") == std::string::npos) return text;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t ch = 0;
        bool escape = text.compare(i, 2, "_x") == 0 && i + 6 < text.size() && text[i + 6] == '_';
        for (size_t d = i + 2; escape && d < i + 6; ++d) {
            int digit = hex_digit(text[d]);
            escape = digit >= 0;
            ch = ch * 16 + static_cast<char32_t>(digit);
        }
        // A surrogate alone is no character: it stays as it is written.
        if (!escape || (ch >= 0xD800 && ch <= 0xDFFF)) {
            out += text[i];
            continue;
        }
        append_utf8(out, ch);
        i += 6;
    }
    return out;
}

// A number cell's text as a finite number, in the form a sheet writes it: digits, a point and
// an exponent, with a sign only in front of a negative one. strtod and not from_chars, whose
// reading of floating point brings in the maths library at every start of the editor for this
// one call; strtod's other forms (spaces, '+', hexadecimal, "inf") are refused before it.
bool number_of_cell(const std::string& text, double& number) {
    size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
    if (first >= text.size()) return false;
    if ((text[first] < '0' || text[first] > '9') && text[first] != '.') return false;
    for (char c : text)
        if ((c < '0' || c > '9') && c != '.' && c != 'e' && c != 'E' && c != '-' && c != '+')
            return false;
    char* stop = nullptr;
    number = std::strtod(text.c_str(), &stop);  // too large: infinite, refused below
    return stop == text.c_str() + text.size() && std::isfinite(number);
}

// A number as the shortest text that reads back as it: a whole one as its digits, another in
// %g's form. Not to_chars, which would bring in the maths library for its rounding modes.
std::string number_text(double number) {
    if (number == 0) return "0";
    char buffer[40];
    if (number > -9007199254740992.0 && number < 9007199254740992.0 &&
        number == static_cast<double>(static_cast<long long>(number))) {
        auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(number));
        return std::string(buffer, result.ptr);
    }
    for (int digits = 1; digits < 17; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, number);
        if (std::strtod(buffer, nullptr) == number) return buffer;
    }
    std::snprintf(buffer, sizeof buffer, "%.17g", number);
    return buffer;
}

// A date serial number as a day, YYYY-MM-DD; "" for a number that is no day.
std::string date_text(double serial, bool date1904) {
    if (!(serial >= 0) || serial > 2958465) return "";
    auto day = static_cast<long long>(serial);  // the whole days: serial is not negative
    // Days from 1970-01-01. The 1900 system counts a 29 February 1900 that never was.
    long long days = date1904 ? day - 24107 : day - (day < 60 ? 25568 : 25569);
    // Howard Hinnant's civil_from_days.
    long long z = days + 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = yoe + era * 400;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    long long d = doy - (153 * mp + 2) / 5 + 1;
    long long m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld", y, m, d);
    return buffer;
}

struct sheet_context {
    const std::vector<std::string>* strings = nullptr;
    const std::vector<bool>* date_styles = nullptr;
    bool date1904 = false;
};

// The cell's value from its type, its value element or inline text, and its style.
void settle_cell(sheet_cell& cell, const std::string& type, long long style, bool has_value,
                 bool has_formula, std::string value, const sheet_context& context) {
    auto fault = [&](const std::string& what) {
        cell.kind = cell_kind::fault;
        cell.text = what;
    };
    if (type == "inlineStr") {
        cell.kind = cell_kind::text;
        cell.text = unescaped(value);
        return;
    }
    if (!has_value) {
        if (has_formula)
            return fault(
                "a formula that the workbook keeps no value of: recalculate and save "
                "it in a spreadsheet, or type the value itself");
        return;
    }
    if (type == "s") {
        long long index = count_of(value);
        if (index < 0 || static_cast<size_t>(index) >= context.strings->size())
            return fault("a shared string that the workbook does not hold (" + shortened(value) +
                         ")");
        cell.kind = cell_kind::text;
        cell.text = unescaped((*context.strings)[static_cast<size_t>(index)]);
    } else if (type == "str") {
        cell.kind = cell_kind::text;
        cell.text = unescaped(value);
    } else if (type == "b") {
        if (value != "0" && value != "1")
            return fault("a true/false cell that holds " + quoted_input(value));
        cell.kind = cell_kind::boolean;
        cell.text = value == "1" ? "TRUE" : "FALSE";
    } else if (type == "e") {
        cell.kind = cell_kind::error_value;
        cell.text = std::move(value);
    } else if (type == "d") {
        cell.kind = cell_kind::date;
        cell.text = std::move(value);
    } else if (type.empty() || type == "n") {
        double number = 0;
        if (!number_of_cell(value, number))
            return fault("a number cell that holds " + quoted_input(value));
        bool date = style >= 0 && static_cast<size_t>(style) < context.date_styles->size() &&
                    (*context.date_styles)[static_cast<size_t>(style)];
        std::string day = date ? date_text(number, context.date1904) : "";
        cell.kind = day.empty() ? cell_kind::number : cell_kind::date;
        cell.text = day.empty() ? number_text(number) : day;
    } else {
        fault("a cell of a type that a sheet does not have (" + shortened(type) + ")");
    }
}

// Where the reading of a sheet has come to: the row and column reached, and the cell being
// read with what its element has said so far.
struct sheet_reading {
    int row = 0;
    int column = -1;
    sheet_cell cell;
    std::string type;
    long long style = 0;
    bool in_cell = false;
    bool in_inline = false;
    int phonetic = 0;
    bool has_value = false;
    bool has_formula = false;
    std::string value;
};

// A <row>: its number, or the one after the last.
void start_row(sheet_reading& at, const char** attributes, xml_events& events) {
    const char* r = attribute(attributes, "r");
    long long number = r != nullptr ? count_of(r) : at.row + 1;
    if (number < 1 || number > LAST_ROW) {
        events.error = "a row numbered " + quoted_input(r != nullptr ? r : "");
        return;
    }
    at.row = static_cast<int>(number);
    at.column = -1;
}

// A <c>: its place, named or the one after the last, its type and its style.
void start_cell(sheet_reading& at, const char** attributes, size_t cells, xml_events& events) {
    if (cells == MOST_CELLS) {
        events.error = "its sheet has more than " + std::to_string(MOST_CELLS) + " cells";
        return;
    }
    const char* r = attribute(attributes, "r");
    int cell_row = at.row;
    int cell_column = at.column + 1;
    if (r != nullptr && !parse_reference(r, cell_row, cell_column)) {
        events.error = "a cell named " + quoted_input(r);
        return;
    }
    if (cell_row < 1 || cell_column >= LAST_COLUMN) {
        events.error = "a cell outside the sheet's rows and columns";
        return;
    }
    at.row = cell_row;
    at.column = cell_column;
    at.cell = sheet_cell{};
    at.cell.row = cell_row;
    at.cell.column = cell_column;
    const char* t = attribute(attributes, "t");
    at.type = t != nullptr ? t : "";
    const char* s = attribute(attributes, "s");
    at.style = s != nullptr ? count_of(s) : 0;
    at.in_cell = true;
    at.has_value = false;
    at.has_formula = false;
    at.value.clear();
}

// An element inside a cell: its value, a formula, or an inline string's text (not the
// phonetic runs beside it).
void start_in_cell(sheet_reading& at, std::string_view name, xml_events& events) {
    if (name == "v") {
        events.collect = true;
        events.text.clear();
    } else if (name == "f") {
        at.has_formula = true;
    } else if (name == "is") {
        at.in_inline = true;
    } else if (name == "rPh") {
        ++at.phonetic;
    } else if (name == "t" && at.in_inline && at.phonetic == 0) {
        events.collect = true;
        events.text.clear();
    }
}

// The end of an element inside a cell, or of the cell, which is then settled and kept.
void end_in_cell(sheet_reading& at, std::string_view name, xml_events& events,
                 const sheet_context& context, std::vector<sheet_cell>& cells) {
    if (name == "v" && events.collect) {
        at.value = events.text;
        at.has_value = true;
        events.collect = false;
    } else if (name == "t" && events.collect) {
        at.value += events.text;
        events.collect = false;
    } else if (name == "rPh") {
        --at.phonetic;
    } else if (name == "is") {
        at.in_inline = false;
    } else if (name == "c") {
        settle_cell(at.cell, at.type, at.style, at.has_value, at.has_formula, std::move(at.value),
                    context);
        at.value.clear();
        cells.push_back(std::move(at.cell));
        at.in_cell = false;
    }
}

// The cells of a sheet, in the order its XML gives them.
bool read_sheet(std::string_view xml, const std::string& part, const sheet_context& context,
                std::vector<sheet_cell>& cells, std::string& error) {
    xml_events events;
    sheet_reading at;
    events.start = [&](std::string_view name, const char** attributes) {
        if (name == "row") {
            start_row(at, attributes, events);
        } else if (name == "c") {
            start_cell(at, attributes, cells.size(), events);
        } else if (at.in_cell) {
            start_in_cell(at, name, events);
        }
    };
    events.end = [&](std::string_view name) {
        if (at.in_cell) end_in_cell(at, name, events, context, cells);
    };
    return parse_xml(xml, part, events, error);
}

// --- The rows --------------------------------------------------------------------------------

std::string trimmed(const std::string& text) {
    size_t from = text.find_first_not_of(" \t");
    if (from == std::string::npos) return "";
    return text.substr(from, text.find_last_not_of(" \t") - from + 1);
}

bool is_blank(const sheet_cell& cell) {
    return cell.kind == cell_kind::blank ||
           (cell.kind == cell_kind::text && trimmed(cell.text).empty());
}

// The fault of a cell in a column, or "" for a cell whose text the column takes.
std::string cell_fault(const sheet_cell& cell, int column) {
    bool text_column = !is_number_column(column);
    std::string shown = shortened(cell.text);
    switch (cell.kind) {
        case cell_kind::fault: return cell.text;
        case cell_kind::error_value: return "an error value (" + shown + ")";
        case cell_kind::date:
            return "a date cell (" + shown + ")" +
                   (text_column ? "; set the column to Text" : ", not a number");
        case cell_kind::number:
            return text_column ? "a number cell (" + shown + "); set the column to Text" : "";
        case cell_kind::boolean:
            return text_column ? "a true/false cell (" + shown + "); set the column to Text"
                               : "a true/false cell (" + shown + "), not a number";
        default: return "";
    }
}

// A sheet's rows that hold anything, each as its run of cells in the cells sorted by row and
// column; false, told, when a cell is there twice.
bool runs_of_rows(std::vector<sheet_cell>& cells, std::vector<std::pair<size_t, size_t>>& runs,
                  std::vector<input_error>& errors) {
    std::stable_sort(cells.begin(), cells.end(), [](const sheet_cell& a, const sheet_cell& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    for (size_t i = 0; i < cells.size();) {
        size_t end = i;
        bool blank = true;
        while (end < cells.size() && cells[end].row == cells[i].row) {
            if (end > i && cells[end].column == cells[end - 1].column) {
                errors.push_back({cells[end].row, "",
                                  "the cell " + cell_name(cells[end].row, cells[end].column) +
                                      " is there twice"});
                return false;
            }
            blank = blank && is_blank(cells[end]);
            ++end;
        }
        if (!blank) runs.emplace_back(i, end);
        i = end;
    }
    return true;
}

// The header row's columns: each known column by its place, and the places of every named
// header cell, known or not. False, told, when the header cannot be used.
bool header_of(const std::vector<sheet_cell>& cells, std::pair<size_t, size_t> run,
               std::map<int, int>& columns, std::set<int>& named_places,
               std::vector<input_error>& errors, std::vector<std::string>* left_out) {
    bool header_ok = true;
    int header_row = cells[run.first].row;
    for (size_t i = run.first; i < run.second; ++i) {
        const sheet_cell& cell = cells[i];
        if (is_blank(cell)) continue;
        if (cell.kind == cell_kind::fault) {
            errors.push_back({header_row, "", cell_name(cell.row, cell.column) + ": " + cell.text});
            header_ok = false;
            continue;
        }
        std::string name = trimmed(cell.text);
        named_places.insert(cell.column);
        int column = header_column(name);
        if (column < 0) {
            // A column that the user added beside the league's is left out, as in CSV.
            if (left_out != nullptr &&
                std::find(left_out->begin(), left_out->end(), name) == left_out->end())
                left_out->push_back(shortened(name));
            continue;
        }
        for (const auto& [place, seen] : columns) {
            if (seen == column) {
                errors.push_back({header_row, name, "the column is there twice"});
                header_ok = false;
            }
        }
        columns[cell.column] = column;
    }
    bool has_team_slot = false;
    for (const auto& [place, column] : columns)
        has_team_slot = has_team_slot || column == COL_TEAM_SLOT;
    if (!has_team_slot) {
        errors.push_back({header_row, COLUMN_NAMES[COL_TEAM_SLOT], "the column is missing"});
        header_ok = false;
    }
    return header_ok;
}

std::vector<input_row> rows_of(std::vector<sheet_cell>& cells, std::vector<input_error>& errors,
                               std::vector<std::string>* left_out) {
    std::vector<input_row> rows;
    std::vector<std::pair<size_t, size_t>> runs;
    if (!runs_of_rows(cells, runs, errors)) return rows;
    if (runs.empty()) {
        errors.push_back({1, "", "the first sheet is empty: no header row"});
        return rows;
    }
    std::map<int, int> columns;
    std::set<int> named_places;
    if (!header_of(cells, runs[0], columns, named_places, errors, left_out)) return rows;

    for (size_t r = 1; r < runs.size(); ++r) {
        input_row row;
        row.line = cells[runs[r].first].row;
        for (const auto& [place, column] : columns) {
            input_cell& c = row.cells[static_cast<size_t>(column)];
            c.given = true;
            c.line = row.line;
        }
        bool ok = true;
        for (size_t i = runs[r].first; i < runs[r].second; ++i) {
            const sheet_cell& cell = cells[i];
            auto found = columns.find(cell.column);
            if (found == columns.end()) {
                // A column left out, or one without a name (such as the index column that
                // pandas writes): its cells are left out too, as CSV leaves them.
                bool named = named_places.count(cell.column) != 0;
                if (!named && !is_blank(cell) && left_out != nullptr &&
                    std::find(left_out->begin(), left_out->end(), NO_NAME) == left_out->end())
                    left_out->push_back(NO_NAME);
                continue;
            }
            int column = found->second;
            std::string fault = cell_fault(cell, column);
            if (!fault.empty()) {
                errors.push_back({row.line, COLUMN_NAMES[column], fault});
                ok = false;
                continue;
            }
            row.cells[static_cast<size_t>(column)].text = cell.text;
        }
        if (ok) rows.push_back(std::move(row));
    }
    return rows;
}

// Reads the parts of the workbook down to the first sheet's cells; false, with the reason,
// when the workbook cannot be read.
// Where the workbook's first sheet is, by xl/workbook.xml and its relationships.
bool find_first_sheet(zip_reader& zip, workbook_part& book,
                      std::map<std::string, relationship>& links, std::string& sheet_part,
                      std::string& error) {
    std::string xml;
    part_result got = read_part(zip, "xl/workbook.xml", xml, error);
    if (got == part_result::absent)
        error = "a zip archive, but not a workbook: it holds no xl/workbook.xml";
    if (got != part_result::done) return false;
    if (!read_workbook(xml, book, error)) return false;
    if (!book.has_sheet) {
        error = "the workbook has no sheet";
        return false;
    }
    const std::string rels_part = "xl/_rels/workbook.xml.rels";
    got = read_part(zip, rels_part, xml, error);
    if (got == part_result::absent) error = "the workbook is damaged: it holds no " + rels_part;
    if (got != part_result::done || !read_relationships(xml, rels_part, links, error)) return false;
    auto sheet_link = links.find(book.sheet_id);
    sheet_part = sheet_link != links.end() ? part_named(sheet_link->second.target) : "";
    if (sheet_part.empty()) {
        error = "the workbook is damaged: it does not say where its first sheet, " +
                quoted_input(book.sheet_name) + ", is";
        return false;
    }
    return true;
}

// The shared strings and the date styles that the workbook's relationships name.
bool read_strings_and_styles(zip_reader& zip, const std::map<std::string, relationship>& links,
                             std::vector<std::string>& strings, std::vector<bool>& date_styles,
                             std::string& error) {
    std::string xml;
    for (const auto& [id, link] : links) {
        bool shared = ends_with(link.type, "/sharedStrings");
        bool styles = ends_with(link.type, "/styles");
        if (!shared && !styles) continue;
        std::string part = part_named(link.target);
        if (part.empty()) continue;
        part_result got = read_part(zip, part, xml, error);
        if (got == part_result::failed) return false;
        if (got == part_result::absent) {
            if (shared) {
                error = "the workbook is damaged: it holds no " + part;
                return false;
            }
            continue;
        }
        if (shared ? !read_shared_strings(xml, part, strings, error)
                   : !read_styles(xml, part, date_styles, error))
            return false;
    }
    return true;
}

bool read_cells(std::string_view bytes, std::vector<sheet_cell>& cells, std::string& error) {
    // Without its libraries the reader can tell nothing of the file: say what is missing.
    if (!xlsx_reader_loaded(error)) return false;
    zip_reader zip;
    if (!open_zip(bytes, zip)) {
        error =
            "the file starts as a zip archive, as a workbook does, but it cannot be read as "
            "one (it is damaged or cut short)";
        return false;
    }
    struct closer {
        unzFile file;
        ~closer() { unzClose(file); }
    } closing{zip.file};

    workbook_part book;
    std::map<std::string, relationship> links;
    std::string sheet_part;
    if (!find_first_sheet(zip, book, links, sheet_part, error)) return false;
    std::vector<std::string> strings;
    std::vector<bool> date_styles;
    if (!read_strings_and_styles(zip, links, strings, date_styles, error)) return false;

    std::string xml;
    part_result got = read_part(zip, sheet_part, xml, error);
    if (got == part_result::absent)
        error = "the workbook is damaged: it holds no " + sheet_part + ", its first sheet " +
                quoted_input(book.sheet_name);
    if (got != part_result::done) return false;
    sheet_context context;
    context.strings = &strings;
    context.date_styles = &date_styles;
    context.date1904 = book.date1904;
    return read_sheet(xml, sheet_part, context, cells, error);
}

}  // namespace

bool looks_like_xlsx(std::string_view bytes) {
    return bytes.rfind("PK\x03\x04", 0) == 0 || bytes.rfind("PK\x05\x06", 0) == 0;
}

std::vector<input_row> parse_league_xlsx(std::string_view bytes, std::vector<input_error>& errors,
                                         std::vector<std::string>* left_out) {
    std::vector<sheet_cell> cells;
    std::string error;
    if (!read_cells(bytes, cells, error)) {
        errors.push_back({0, "", error});
        return {};
    }
    return rows_of(cells, errors, left_out);
}
