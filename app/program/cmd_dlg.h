#pragma once
// The command window: the receiving end of the file manager extension. A
// hidden dialog titled "ovorvanecmd" with the property
// "HOME_ORVANE_CMD_PROP" = 1 runs its own loop on a thread of its own; the
// extension sends it a command URL ("tessel://shell/batchupload?paths=...")
// as WM_COPYDATA and gets the result code back:
//   -1          not a command URL of a known host (or not a terminated text)
//   0x80004005  "checkloginstate" while not signed in
//   N           "batchupload": the number of its paths handed to the upload
//   0           everything else
// The thread answers at once: uploads are handed to the main dialog, which
// runs them on the user-interface thread.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/wnd_base.h"

struct UrlParts {
  std::wstring scheme;
  std::wstring host;
  std::wstring path;
  std::map<std::wstring, std::wstring> query;
};

bool ParseUrl(const std::wstring& text, UrlParts& out);
// Pieces cut at the separator (empty ones skipped), each split at its first
// "=" into key and value; a later key replaces an earlier one. Keys are not
// decoded.
void SplitQueryString(const std::wstring& query, std::map<std::wstring, std::wstring>& out, wchar_t separator = L'&');
// Host and command indexes of the command tables (-1 for an unknown
// command) and the percent-decoded values; false when the text is not a
// command URL of a known host.
bool ParseCommandUrl(const std::wstring& text, int& host, int& command, std::map<std::wstring, std::wstring>& values);
// "+" is a blank, "%XY" a byte; a "%" without two hexadecimal digits stays as it is.
std::string PercentDecode(const std::string& text);
// The command text of a WM_COPYDATA: UTF-16 units ending with a 0 inside the
// bytes given (unpaired surrogates become U+FFFD); false when there is none
// or it is longer than kMaxCommandUnits.
bool CommandTextOf(const void* data, size_t bytes, std::wstring& text);
// The non-empty pieces of a "paths" value between "|".
std::vector<std::wstring> SplitPaths(const std::wstring& value);
// The paths of a "batchupload" that may be uploaded: absolute, existing, no
// part hidden (a leading "."), not the folder named by WINDIR, no "%", "|"
// or control character.
std::vector<std::wstring> AcceptedUploadPaths(const std::vector<std::wstring>& paths);

constexpr int kCmdHostShell = 0;
constexpr int kCmdHostWizard = 1;
constexpr int kCmdBatchUpload = 5;
constexpr int kCmdSendDropPath = 6;
constexpr int kCmdCheckLoginState = 11;
constexpr plat::LRESULT kCmdNotSignedIn = static_cast<plat::LRESULT>(0x80004005u);
// Longest command text taken, in UTF-16 units.
constexpr size_t kMaxCommandUnits = 256 * 1024;

// The main dialog's message that batches of upload paths wait for it; it
// takes them with TakeBatchUploads.
constexpr plat::UINT kMsgBatchUpload = 0x8000 + 0x0100;
void PushBatchUpload(std::vector<std::wstring> paths);
std::vector<std::vector<std::wstring>> TakeBatchUploads();

class CCmdDlg : public CThreadDlg {
 public:
  // mainDialog: where uploads are handed; the dialog itself has no parent.
  explicit CCmdDlg(plat::HWND mainDialog);
  ~CCmdDlg() override;

  plat::BOOL ProcessWindowMessage(plat::HWND hwnd, plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam,
                                  plat::LRESULT& result, plat::DWORD mapId) override;
  plat::BOOL OnInitDialog() override;
  plat::LRESULT OnCopyData(const plat::COPYDATASTRUCT* cds);

 private:
  // The number of paths handed to the main dialog.
  size_t UploadPaths(const std::vector<std::wstring>& paths);

  plat::HWND m_mainDialog;
};
