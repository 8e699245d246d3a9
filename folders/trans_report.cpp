#include "folders/trans_report.h"

CFileTransferReportManager& CFileTransferReportManager::Get() {
  static CFileTransferReportManager manager;
  return manager;
}

bool CFileTransferReportManager::AddUserAction(const std::shared_ptr<FileTransferReportStruct>& action) {
  if (!action || action->fileId.empty()) return false;
  std::lock_guard<std::mutex> lock(m_lock);
  m_userActions.push_back(action);
  return true;
}

bool CFileTransferReportManager::AddTransferReport(const std::string& key,
                                                   const std::shared_ptr<CFileTransferReportData>& row) {
  if (!row) return false;
  std::lock_guard<std::mutex> lock(m_lock);
  m_rows[key] = row;
  return true;
}

std::list<std::shared_ptr<FileTransferReportStruct>> CFileTransferReportManager::TakeUserActions() {
  std::lock_guard<std::mutex> lock(m_lock);
  std::list<std::shared_ptr<FileTransferReportStruct>> out;
  out.swap(m_userActions);
  return out;
}

std::shared_ptr<CFileTransferReportData> CFileTransferReportManager::GetTransferReport(const std::string& key) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_rows.find(key);
  return it == m_rows.end() ? nullptr : it->second;
}

std::size_t CFileTransferReportManager::GetTransferReportCount() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_rows.size();
}

void CFileTransferReportManager::Clear() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_userActions.clear();
  m_rows.clear();
}
