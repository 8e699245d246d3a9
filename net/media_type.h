#pragma once
// The media-type table of mediaType.xml (extension -> general media type and
// document type) and the icon files chosen from it. The file-operations
// service owns one table, loads it once on a loader thread and forwards its
// lookups; until the load has finished every lookup answers 0.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/export.h"
#include "net/file_model.h"

// General media types: 1 picture, 2 music, 3 video, 4 document, 6 archive.
// Document types: 1 word processing, 2 spreadsheet, 3 presentation.
struct LUMORA_API MediaTypeMaps {
  std::map<std::string, std::string> general;  // extension -> "value" text
  std::map<std::string, int32_t> document;     // extension -> value
};

// Reads a mediaType.xml text into the maps. A text that does not parse, or
// lacks the elements, gives empty maps (false).
LUMORA_API bool ParseMediaTypeXml(const std::string& xml, MediaTypeMaps& maps);

class LUMORA_API MediaTypeTable {
 public:
  MediaTypeTable();
  // Waits for a loader that still runs.
  ~MediaTypeTable();
  MediaTypeTable(const MediaTypeTable&) = delete;
  MediaTypeTable& operator=(const MediaTypeTable&) = delete;

  // Reads mediaType.xml of the configuration folder and publishes the maps
  // whole (empty ones when the file is missing or broken).
  void Load();
  // Runs Load on a thread of its own; later calls do nothing.
  void StartLoader();
  // Waits for the loader thread, if one was started and not yet waited for.
  void WaitForLoader();
  bool IsLoaded() const;

  // General type of a file name (UTF-8): its extension, ASCII letters in
  // lower case; 0 without an extension or an entry.
  int32_t GetMediaType(const std::string& name) const;
  // Document type of an extension (UTF-8, one leading dot allowed), looked
  // up exactly as given.
  int32_t GetDocumentType(const std::string& extension) const;
  // "word.png", "xls.png", "pp.png" by document type, else "unknown.png".
  std::wstring GetDocumentIconName(const std::string& extension) const;

  // Full path of the small icon of a list row; "" for null or a record that
  // is neither file nor folder.
  std::wstring GetIconFileName(const FILEBASE_INFO* record, bool groupSpace, bool disabled, bool notBound) const;
  // Full path of the middle-sized icon of an item known by name only.
  // folderType 1 and 2 are the automatic and the photo backup folders.
  std::wstring GetMiddleIconFileName(const std::string& name, bool isFolder, bool disabled,
                                     int32_t folderType) const;

 private:
  std::shared_ptr<const MediaTypeMaps> Maps() const;
  std::wstring FileIconName(const std::wstring& root, const std::string& name) const;

  mutable std::mutex m_lock;
  std::shared_ptr<const MediaTypeMaps> m_maps;  // null until loaded
  std::thread m_loader;
  bool m_loaderStarted = false;
};

// The extension of a file name: the text after the last dot of its last
// "/" component; "" when there is none.
LUMORA_API std::wstring GetFileNameExtension(const std::wstring& name);
