// The workbook reader's libraries, minizip and expat, loaded only when a workbook is read: the
// calls that the reader makes, by their own names, each loading the libraries the first time.
#include "commands/xlsx_load.h"

#include <dlfcn.h>
#include <expat.h>
#include <unzip.h>

#include <string>

namespace {

// One pointer for each library function that the wrappers below pass on. The types come from the
// library headers through decltype, which does not evaluate its operand, so naming a function here
// makes no call and needs no library at link time. The leading :: picks the global function over
// the member of the same name.
struct reader_calls {
    decltype(&::unzOpen2_64) unzOpen2_64 = nullptr;
    decltype(&::unzClose) unzClose = nullptr;
    decltype(&::unzLocateFile) unzLocateFile = nullptr;
    decltype(&::unzGetCurrentFileInfo64) unzGetCurrentFileInfo64 = nullptr;
    decltype(&::unzOpenCurrentFile) unzOpenCurrentFile = nullptr;
    decltype(&::unzReadCurrentFile) unzReadCurrentFile = nullptr;
    decltype(&::unzCloseCurrentFile) unzCloseCurrentFile = nullptr;
    decltype(&::XML_ParserCreateNS) XML_ParserCreateNS = nullptr;
    decltype(&::XML_ParserFree) XML_ParserFree = nullptr;
    decltype(&::XML_SetUserData) XML_SetUserData = nullptr;
    decltype(&::XML_SetElementHandler) XML_SetElementHandler = nullptr;
    decltype(&::XML_SetCharacterDataHandler) XML_SetCharacterDataHandler = nullptr;
    decltype(&::XML_SetStartDoctypeDeclHandler) XML_SetStartDoctypeDeclHandler = nullptr;
    decltype(&::XML_Parse) XML_Parse = nullptr;
    decltype(&::XML_StopParser) XML_StopParser = nullptr;
    decltype(&::XML_GetErrorCode) XML_GetErrorCode = nullptr;
    decltype(&::XML_ErrorString) XML_ErrorString = nullptr;
    decltype(&::XML_GetCurrentLineNumber) XML_GetCurrentLineNumber = nullptr;
};

// Stays all null until loaded() has found every function, so a pointer in it may be called only
// after loaded() has returned true.
reader_calls calls;
// Set by the first attempt whether it works or not: a failure is remembered and not tried again
// while the program runs.
bool tried = false;
std::string load_error;  // empty once every call is there

// The first library that cannot be had is the one told.
void* open_library(const char* name) {
    // The reason goes into a local first, because load_error may already hold that of an earlier
    // library.
    std::string error;
    void* handle = open_workbook_library(name, error);
    if (handle == nullptr && load_error.empty()) load_error = error;
    return handle;
}

// Loads both libraries and takes every call, once; false when one of them cannot be had.
bool loaded() {
    // After the first attempt the answer rests on load_error alone, so every path that returns
    // false below must have filled it.
    if (tried) return load_error.empty();
    tried = true;
    // Both are opened before either is checked. When both fail, load_error keeps the reason for
    // minizip, which is tried first. The handles are not closed here, since the pointers taken
    // from them must stay valid for later calls.
    void* zip = open_library(CREASE_MINIZIP_LIBRARY);
    void* xml = open_library(CREASE_EXPAT_LIBRARY);
    if (zip == nullptr || xml == nullptr) return false;
    reader_calls found;
    bool all = true;
    // Looks up one function and stores it with the member's own type. call is a reference, so the
    // reference is stripped from its type to get the pointer type for the cast. Once a lookup
    // gives null, all stays false.
    auto take = [&](void* library, auto& call, const char* name) {
        call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(library, name));
        all = all && call != nullptr;
    };
    // Nothing checks that the member and the quoted name agree, and a wrong name that exists would
    // be called with the wrong signature. A further function needs a member above, a line here and
    // a wrapper below.
    take(zip, found.unzOpen2_64, "unzOpen2_64");
    take(zip, found.unzClose, "unzClose");
    take(zip, found.unzLocateFile, "unzLocateFile");
    take(zip, found.unzGetCurrentFileInfo64, "unzGetCurrentFileInfo64");
    take(zip, found.unzOpenCurrentFile, "unzOpenCurrentFile");
    take(zip, found.unzReadCurrentFile, "unzReadCurrentFile");
    take(zip, found.unzCloseCurrentFile, "unzCloseCurrentFile");
    take(xml, found.XML_ParserCreateNS, "XML_ParserCreateNS");
    take(xml, found.XML_ParserFree, "XML_ParserFree");
    take(xml, found.XML_SetUserData, "XML_SetUserData");
    take(xml, found.XML_SetElementHandler, "XML_SetElementHandler");
    take(xml, found.XML_SetCharacterDataHandler, "XML_SetCharacterDataHandler");
    take(xml, found.XML_SetStartDoctypeDeclHandler, "XML_SetStartDoctypeDeclHandler");
    take(xml, found.XML_Parse, "XML_Parse");
    take(xml, found.XML_StopParser, "XML_StopParser");
    take(xml, found.XML_GetErrorCode, "XML_GetErrorCode");
    take(xml, found.XML_ErrorString, "XML_ErrorString");
    take(xml, found.XML_GetCurrentLineNumber, "XML_GetCurrentLineNumber");
    // all does not say which function was missing or from which library, so the message names
    // both.
    if (!all) {
        load_error = "the workbook libraries " CREASE_MINIZIP_LIBRARY " and " CREASE_EXPAT_LIBRARY
                     " lack a call that crease needs";
        return false;
    }
    // Copied only when complete, so calls is never half filled.
    calls = found;
    return true;
}

}  // namespace

// Gives null and the reason on failure, and leaves error alone on success. RTLD_NOW resolves the
// library's function references at once, so one that cannot be met fails here and not in the
// middle of reading; RTLD_LOCAL keeps its symbols from serving libraries loaded later.
void* open_workbook_library(const char* name, std::string& error) {
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // Read once into a variable, because dlerror clears its message when it is called, and
        // checked because a std::string cannot be built from null.
        const char* why = dlerror();
        error = std::string("cannot load the workbook library ") + name + ": " +
                (why != nullptr ? why : "unknown error");
    }
    return handle;
}

// The way to learn why the libraries are missing, which the wrappers' plain failure values cannot
// tell. It triggers the loading itself, so it can be called before any of them.
bool xlsx_reader_loaded(std::string& error) {
    if (loaded()) return true;
    error = load_error;
    return false;
}

// The calls. Without the libraries, each fails as the library would on a call that cannot be
// made: the archive does not open, the parser is not made.
extern "C" {

// The name after calls. is the pointer member, so this goes to the library and does not call
// itself. The other wrappers work the same way.
unzFile unzOpen2_64(const void* path, zlib_filefunc64_def* functions) {
    return loaded() ? calls.unzOpen2_64(path, functions) : nullptr;
}

int unzClose(unzFile file) {
    return loaded() ? calls.unzClose(file) : UNZ_PARAMERROR;
}

int unzLocateFile(unzFile file, const char* name, int case_sensitivity) {
    return loaded() ? calls.unzLocateFile(file, name, case_sensitivity) : UNZ_PARAMERROR;
}

int unzGetCurrentFileInfo64(unzFile file, unz_file_info64* info, char* name, uLong name_size,
                            void* extra, uLong extra_size, char* comment, uLong comment_size) {
    return loaded() ? calls.unzGetCurrentFileInfo64(file, info, name, name_size, extra, extra_size,
                                                    comment, comment_size)
                    : UNZ_PARAMERROR;
}

int unzOpenCurrentFile(unzFile file) {
    return loaded() ? calls.unzOpenCurrentFile(file) : UNZ_PARAMERROR;
}

// The library returns a count of bytes, 0 at the end of the entry and a negative number for an
// error. UNZ_PARAMERROR is negative, so a missing library does not look like an empty entry.
int unzReadCurrentFile(unzFile file, voidp buffer, unsigned length) {
    return loaded() ? calls.unzReadCurrentFile(file, buffer, length) : UNZ_PARAMERROR;
}

int unzCloseCurrentFile(unzFile file) {
    return loaded() ? calls.unzCloseCurrentFile(file) : UNZ_PARAMERROR;
}

// With namespaces on, expat joins a name's namespace URI and local part with separator before it
// hands the name to the handlers.
XML_Parser XML_ParserCreateNS(const XML_Char* encoding, XML_Char separator) {
    return loaded() ? calls.XML_ParserCreateNS(encoding, separator) : nullptr;
}

// The functions without a result simply do nothing when the libraries are missing;
// XML_ParserCreateNS has then given null, so there is no parser to free or set up.
void XML_ParserFree(XML_Parser parser) {
    if (loaded()) calls.XML_ParserFree(parser);
}

void XML_SetUserData(XML_Parser parser, void* data) {
    if (loaded()) calls.XML_SetUserData(parser, data);
}

void XML_SetElementHandler(XML_Parser parser, XML_StartElementHandler start,
                           XML_EndElementHandler end) {
    if (loaded()) calls.XML_SetElementHandler(parser, start, end);
}

void XML_SetCharacterDataHandler(XML_Parser parser, XML_CharacterDataHandler handler) {
    if (loaded()) calls.XML_SetCharacterDataHandler(parser, handler);
}

void XML_SetStartDoctypeDeclHandler(XML_Parser parser, XML_StartDoctypeDeclHandler handler) {
    if (loaded()) calls.XML_SetStartDoctypeDeclHandler(parser, handler);
}

enum XML_Status XML_Parse(XML_Parser parser, const char* text, int length, int last) {
    return loaded() ? calls.XML_Parse(parser, text, length, last) : XML_STATUS_ERROR;
}

enum XML_Status XML_StopParser(XML_Parser parser, XML_Bool resumable) {
    return loaded() ? calls.XML_StopParser(parser, resumable) : XML_STATUS_ERROR;
}

// Expat's parser creation gives null when memory runs out, so this code fits the null that
// XML_ParserCreateNS gives here, and it is not XML_ERROR_NONE.
enum XML_Error XML_GetErrorCode(XML_Parser parser) {
    return loaded() ? calls.XML_GetErrorCode(parser) : XML_ERROR_NO_MEMORY;
}

// The fallback is a literal, which lasts as long as the program and, like expat's own strings, is
// not the caller's to free.
const XML_LChar* XML_ErrorString(enum XML_Error code) {
    return loaded() ? calls.XML_ErrorString(code) : "the XML library is missing";
}

// Expat counts lines from 1, so 0 cannot be taken for a real line.
XML_Size XML_GetCurrentLineNumber(XML_Parser parser) {
    return loaded() ? calls.XML_GetCurrentLineNumber(parser) : 0;
}

}  // extern "C"
