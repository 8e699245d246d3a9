#pragma once
// Where the kit finds its resources (layouts, pictures): a resource folder
// (by default "<program folder>/Skin/Dui/orvane/"), or a resource ZIP (a file
// or bytes in memory) that then takes the folder's place. Names may use "\" or
// "/"; an absolute path is read as it is.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kit/kit_types.h"

namespace DuiLib {

class UILIB_API CResourceStore {
 public:
  // The process-wide store the paint managers and the builder read through.
  static CResourceStore& Get();

  void SetInstancePath(const std::wstring& folder);  // program folder, trailing "/"
  const std::wstring& GetInstancePath() const { return m_instancePath; }
  void SetResourcePath(const std::wstring& folder);  // trailing "/" added
  const std::wstring& GetResourcePath() const { return m_resourcePath; }

  // A ZIP file (relative names are under the resource path). False when it
  // cannot be opened; the previous ZIP, if any, is dropped either way.
  bool SetResourceZip(const std::wstring& zipName, bool cachePackage = false);
  // A ZIP held in memory (copied).
  bool SetResourceZip(const void* data, size_t size);
  void ClearResourceZip();
  const std::wstring& GetResourceZip() const { return m_zipName; }
  bool HasResourceZip() const;
  bool IsCachedResourceZip() const { return m_zipCached; }

  // Reads a resource whole; false (and a reason) when it is missing or too large.
  bool Read(const std::wstring& name, std::vector<std::uint8_t>& out, std::wstring* reason = nullptr) const;
  bool Exists(const std::wstring& name) const;
  // The file a name resolves to without a ZIP ("" for ZIP entries).
  std::wstring ResolvePath(const std::wstring& name) const;

  // Changes whenever the folders or the ZIP change, so caches of pictures
  // read through the store know when they went stale.
  std::uint64_t GetGeneration() const;

  // Names with "\" as "/".
  static std::wstring Normalize(const std::wstring& name);

 private:
  CResourceStore();
  class Zip;
  std::wstring m_instancePath;
  std::wstring m_resourcePath;
  std::wstring m_zipName;
  bool m_zipCached = false;
  std::uint64_t m_generation = 0;
  std::shared_ptr<Zip> m_zip;
};

}  // namespace DuiLib
