/*
 * Reads and writes PO catalogues through libgettextpo, turning the library's error callbacks into
 * a PackError. Before each library call, ReadPoFile and WritePoFile point the thread-local
 * tFirstFault at a local string. The handlers record the first non-warning message in it. A fatal
 * error unwinds out of the library as a ReadFault, which is caught and rethrown as a PackError.
 * The pointer is cleared on every path before anything is thrown, so it never outlives the string.
 * PoHeader and PoHeaderField build a catalogue header and read fields from it.
 */
#include "packer/po_file.h"

#include <gettext-po.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "packer/block_writer.h"

namespace qm {

namespace {

// The first fault the library reports while reading, and the file's name for it.
struct ReadFault {
  // The message, already prefixed with "file:line: " when the library gave a place.
  std::string text;
};
// Non-null only while a library call made by ReadPoFile or WritePoFile is running on this thread.
thread_local std::string* tFirstFault = nullptr;

[[noreturn]] void ThrowFault() {
  // Falls back to a generic message when nothing was recorded before the fatal error.
  const std::string text = tFirstFault && !tFirstFault->empty() ? *tFirstFault : "the PO file cannot be read";
  throw ReadFault{text};
}

// Keeps only the first error or fatal error, and warnings are dropped. The text loses its trailing
// newlines and is prefixed "file:line: ", or just "file: " when the line is (size_t)-1.
void Record(int severity, const char* filename, size_t lineno, const char* message) {
  if (!tFirstFault || severity == PO_SEVERITY_WARNING) return;
  if (!tFirstFault->empty() && severity != PO_SEVERITY_WARNING) return;
  std::string m = message ? message : "";
  while (!m.empty() && m.back() == '\n') m.pop_back();
  std::string where;
  if (filename) where = std::string(filename) + (lineno != static_cast<size_t>(-1) ? ":" + std::to_string(lineno) : "") + ": ";
  *tFirstFault = where + m;
}

// Single-message handler: records the fault and, when it is fatal, unwinds out of the library.
void OnError(int severity, po_message_t, const char* filename, size_t lineno, size_t, int, const char* message) {
  Record(severity, filename, lineno, message);
  if (severity == PO_SEVERITY_FATAL_ERROR) ThrowFault();  // the library goes no further
}

// Two-message handler: only the first message and its place are recorded.
void OnError2(int severity, po_message_t, const char* filename1, size_t lineno1, size_t, int, const char* message1,
              po_message_t, const char*, size_t, size_t, int, const char*) {
  Record(severity, filename1, lineno1, message1);
  if (severity == PO_SEVERITY_FATAL_ERROR) ThrowFault();
}

const po_xerror_handler kHandler = {OnError, OnError2};

struct FileFree {
  void operator()(po_file_t f) const { po_file_free(f); }
};
using PoFilePtr = std::unique_ptr<std::remove_pointer_t<po_file_t>, FileFree>;

std::string Or(const char* s) { return s ? s : ""; }

}  // namespace

// The library's entry pointer is passed to the handlers. A reported error throws even when
// po_file_read still returned a file.
PoCatalog ReadPoFile(const std::filesystem::path& file) {
  std::string fault;
  tFirstFault = &fault;
  PoFilePtr f;
  try {
    f.reset(po_file_read(file.c_str(), &kHandler));
  } catch (const ReadFault& e) {
    tFirstFault = nullptr;
    throw PackError(e.text);
  }
  tFirstFault = nullptr;
  // A null file with nothing recorded gets a message naming the path.
  if (!f) throw PackError(fault.empty() ? file.generic_string() + ": cannot be read" : fault);
  if (!fault.empty()) throw PackError(fault);
  PoCatalog po;
  const char* const* domains = po_file_domains(f.get());
  for (; domains && *domains; ++domains) {
    po_message_iterator_t it = po_message_iterator(f.get(), *domains);
    for (po_message_t m; (m = po_next_message(it)) != nullptr;) {
      PoEntry e;
      e.context = Or(po_message_msgctxt(m));
      e.source = Or(po_message_msgid(m));
      e.translation = Or(po_message_msgstr(m));
      // Only an entry with an empty msgid and no msgctxt at all is the header. An empty msgid with
      // a context stays an ordinary entry.
      if (e.source.empty() && po_message_msgctxt(m) == nullptr) {
        po.header = e.translation;
        continue;
      }
      e.previous = Or(po_message_prev_msgid(m));
      // po_message_filepos returns null past the last reference, which ends the loop.
      for (int i = 0; po_filepos_t p = po_message_filepos(m, i); ++i)
        e.references.emplace_back(Or(po_filepos_file(p)), static_cast<int>(po_filepos_start_line(p)));
      if (!e.references.empty()) e.line = 0;
      e.notes = Or(po_message_extracted_comments(m));
      e.comments = Or(po_message_comments(m));
      while (!e.notes.empty() && e.notes.back() == '\n') e.notes.pop_back();
      while (!e.comments.empty() && e.comments.back() == '\n') e.comments.pop_back();
      e.fuzzy = po_message_is_fuzzy(m) != 0;
      e.obsolete = po_message_is_obsolete(m) != 0;
      po.entries.push_back(std::move(e));
    }
    po_message_iterator_free(it);
  }
  return po;
}

void WritePoFile(const PoCatalog& po, const std::filesystem::path& file) {
  PoFilePtr f(po_file_create());
  // A null domain inserts into the default domain, and the header goes in before every entry.
  po_message_iterator_t it = po_message_iterator(f.get(), nullptr);
  po_message_t header = po_message_create();
  po_message_set_msgid(header, "");
  po_message_set_msgstr(header, po.header.c_str());
  po_message_insert(it, header);
  for (const PoEntry& e : po.entries) {
    po_message_t m = po_message_create();
    // An empty context is written without msgctxt, so on reading it comes back empty as well.
    if (!e.context.empty()) po_message_set_msgctxt(m, e.context.c_str());
    po_message_set_msgid(m, e.source.c_str());
    po_message_set_msgstr(m, e.translation.c_str());
    if (!e.previous.empty()) po_message_set_prev_msgid(m, e.previous.c_str());
    for (const auto& [name, line] : e.references) po_message_add_filepos(m, name.c_str(), static_cast<size_t>(line));
    if (!e.notes.empty()) po_message_set_extracted_comments(m, (e.notes + "\n").c_str());
    if (!e.comments.empty()) po_message_set_comments(m, (e.comments + "\n").c_str());
    po_message_set_fuzzy(m, e.fuzzy);
    po_message_set_obsolete(m, e.obsolete);
    po_message_insert(it, m);
  }
  po_message_iterator_free(it);
  std::error_code ec;
  // A directory creation failure is ignored here, and po_file_write then reports it through the
  // handler.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  std::string fault;
  tFirstFault = &fault;
  try {
    po_file_write(f.get(), file.c_str(), &kHandler);
  } catch (const ReadFault& e) {
    tFirstFault = nullptr;
    throw PackError(e.text);
  }
  tFirstFault = nullptr;
  if (!fault.empty()) throw PackError(fault);
}

std::string PoHeader(const std::string& game, const std::string& language) {
  return "Project-Id-Version: " + game + "\nPO-Revision-Date: YEAR-MO-DA HO:MI+ZONE\nLast-Translator: \nLanguage-Team: \nLanguage: " + language +
         "\nMIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n";
}

// Matches the key only at the start of a line, colon included, so "Language" does not match
// "Language-Team:". For example, "Language: de\r\n" yields "de" once leading spaces and trailing
// spaces and CR are trimmed.
std::string PoHeaderField(const std::string& header, const std::string& field) {
  const std::string key = field + ":";
  size_t at = 0;
  while (at < header.size()) {
    size_t end = header.find('\n', at);
    if (end == std::string::npos) end = header.size();
    if (header.compare(at, key.size(), key) == 0) {
      std::string v = header.substr(at + key.size(), end - at - key.size());
      while (!v.empty() && v.front() == ' ') v.erase(0, 1);
      while (!v.empty() && (v.back() == ' ' || v.back() == '\r')) v.pop_back();
      return v;
    }
    at = end + 1;
  }
  return "";
}

}  // namespace qm
