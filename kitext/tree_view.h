#pragma once
// The tree view: a list whose rows are the nodes of every level in tree
// order. Each node is a list row holding one horizontal strip of parts
// (indentation line, folder-occupy label, folder button, check box, item
// button, loading label). Expanding a node shows its children's rows and
// collapsing hides them; check boxes propagate down to the children and up
// to the parent.
//
// In layouts a "TreeNode" inside a "TreeNode" becomes its child; a
// "TreeNode" inside a "TreeView" is attached to the view with its subtree.
#include <vector>

#include "kitext/switch_controls.h"
#include "platform/kit/UIlib.h"

namespace DuiLib {

class CTreeViewUI;

// XML tag "TreeNode".
class UILIB_API CTreeNodeUI : public CListContainerElementUI {
 public:
  explicit CTreeNodeUI(CTreeNodeUI* parent = nullptr);
  ~CTreeNodeUI() override;

  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  CStdString GetToolTip() const override;
  void SetVisible(bool bVisible = true) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  SIZE EstimateSize(SIZE szAvailable) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  // A "TreeNodeUI" becomes a child node; other controls go into the row.
  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl) override;
  bool IsExpanded() const override;
  bool Expand(bool bExpand = true) override;
  bool Select(bool bSelect = true, bool bInvalidate = true) override;
  void DrawItemText(HDC hDC, const RECT& rcItem) override;

  bool AddChildNode(CTreeNodeUI* child);
  bool RemoveAt(CTreeNodeUI* child);
  using CListContainerElementUI::RemoveAt;
  int GetTreeIndex() const;
  int GetNodeIndex() const;
  CTreeNodeUI* GetChildNode(int index) const;
  int GetCountChild() const { return static_cast<int>(m_children.size()); }
  std::vector<CTreeNodeUI*> GetTreeNodes() const { return m_children; }
  bool IsHasChild() const { return !m_children.empty(); }
  // The deepest last descendant (this node when it has no children).
  CTreeNodeUI* GetLastDescendant();
  void SetParentNode(CTreeNodeUI* parent) { m_pParentNode = parent; }
  CTreeNodeUI* GetParentNode() const { return m_pParentNode; }
  void SetTreeView(CTreeViewUI* view) { m_pTreeView = view; }
  CTreeViewUI* GetTreeView() const { return m_pTreeView; }
  void SetVisibleTag(bool tag) { m_bVisibleTag = tag; }
  bool GetVisibleTag() const { return m_bVisibleTag; }
  void SetItemText(LPCTSTR text);
  CStdString GetItemText() const;
  void CheckBoxSelected(bool selected);
  bool IsCheckBoxSelected() const;
  // Brings this node's box in line with its children's boxes.
  bool IsAllChildChecked();

  void SetItemTextColor(DWORD color);
  DWORD GetItemTextColor() const { return m_dwItemTextColor; }
  void SetItemHotTextColor(DWORD color);
  DWORD GetItemHotTextColor() const { return m_dwItemHotTextColor; }
  void SetSelItemTextColor(DWORD color);
  DWORD GetSelItemTextColor() const { return m_dwSelItemTextColor; }
  void SetSelItemHotTextColor(DWORD color);
  DWORD GetSelItemHotTextColor() const { return m_dwSelItemHotTextColor; }

  void SetVisibleFolderBtn(bool visible);
  bool GetVisibleFolderBtn() const;
  void SetVisibleCheckBtn(bool visible);
  bool GetVisibleCheckBtn() const;
  void SetVisibleLoadingLabel(bool visible);
  bool GetVisibleLoadingLabel() const;
  void SetExpendwidth(int width) { m_nExpandWidth = width; }
  int GetExpendwidth() const { return m_nExpandWidth; }

  CHorizontalLayoutUI* GetTreeNodeHoriznotal() const { return m_pHoriz; }
  CCustomizationOptionUI* GetFolderButton() const { return m_pFolderButton; }
  CLabelUI* GetDottedLine() const { return m_pDottedLine; }
  CLabelUI* GetFolderOccupy() const { return m_pFolderOccupy; }
  CCustomizationOptionUI* GetCheckBox() const { return m_pCheckBox; }
  CCustomizationOptionUI* GetItemButton() const { return m_pItemButton; }
  CLabelUI* GetLoadingLabel() const { return m_pLoadingLabel; }

  void Invalidate();

 private:
  friend class CTreeViewUI;
  // Indentation, parent, option group and view of a child about to join.
  void PrepareChild(CTreeNodeUI* child);
  // The row index after this node's last descendant's row.
  int RowAfterSubtree() const;
  static bool IsTreeNode(CControlUI* c);

  bool m_bVisibleTag = false;
  DWORD m_dwItemTextColor = 0;
  DWORD m_dwItemHotTextColor = 0;
  DWORD m_dwSelItemTextColor = 0;
  DWORD m_dwSelItemHotTextColor = 0;
  CTreeViewUI* m_pTreeView = nullptr;
  CHorizontalLayoutUI* m_pHoriz = nullptr;
  CCustomizationOptionUI* m_pFolderButton = nullptr;
  CLabelUI* m_pDottedLine = nullptr;
  CLabelUI* m_pFolderOccupy = nullptr;
  CCustomizationOptionUI* m_pCheckBox = nullptr;
  CCustomizationOptionUI* m_pItemButton = nullptr;
  CLabelUI* m_pLoadingLabel = nullptr;
  CTreeNodeUI* m_pParentNode = nullptr;
  std::vector<CTreeNodeUI*> m_children;
  int m_nExpandWidth = 16;
  bool m_bHandlersSet = false;
};

// XML tag "TreeView".
class UILIB_API CTreeViewUI : public CListUI, public INotifyUI {
 public:
  CTreeViewUI();
  ~CTreeViewUI() override;

  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void Notify(TNotifyUI& msg) override;

  virtual bool Add(CTreeNodeUI* node);
  // At the anchor's row; false when the anchor is not a row here.
  virtual bool AddAt(CTreeNodeUI* node, CTreeNodeUI* anchor);
  // The row index after the inserted subtree, or -1.
  virtual int AddAt(CTreeNodeUI* node, int index);
  virtual bool Remove(CTreeNodeUI* node);
  virtual bool OnCheckBoxChanged(TNotifyUI& msg);
  virtual bool OnFolderChanged(TNotifyUI& msg);
  virtual bool OnDBClickItem(TNotifyUI& msg);
  virtual bool SetItemCheckBox(bool on, CTreeNodeUI* node = nullptr);
  virtual void SetItemExpand(bool expanded, CTreeNodeUI* node = nullptr);
  virtual void SetVisibleFolderBtn(bool visible);
  virtual bool GetVisibleFolderBtn() const { return m_bVisibleFolderBtn; }
  virtual void SetVisibleCheckBtn(bool visible);
  virtual bool GetVisibleCheckBtn() const { return m_bVisibleCheckBtn; }
  virtual void SetItemMinWidth(UINT width);
  virtual UINT GetItemMinWidth() const { return m_uItemMinWidth; }
  virtual void SetItemTextColor(DWORD color);
  virtual void SetItemHotTextColor(DWORD color);
  virtual void SetSelItemTextColor(DWORD color);
  virtual void SetSelItemHotTextColor(DWORD color);

  // Container operations: tree nodes go through the node operations above.
  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl) override;
  // Removes the node at index only when it has children; always true.
  bool RemoveAt(int iIndex) override;
  void RemoveAll() override;
  void UnSelectAllItems() override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

  CTreeNodeUI* FindControlByPoint(POINT pt, int* index = nullptr);
  CStdPtrArray GetAllSelCheckNode();
  CTreeNodeUI* GetCurSelNode();
  bool SetSelectItem(int index, bool takeFocus);
  void SetEndEllipsisLength(int length) { m_nEndEllipsisLength = length; }
  int GetEndEllipsisLength() const { return m_nEndEllipsisLength; }
  void SetToolTipFlag(bool on) { m_bToolTips = on; }
  bool GetToolTipFlag() const { return m_bToolTips; }

 private:
  CTreeNodeUI* NodeAt(int row) const;
  void PrepareNode(CTreeNodeUI* node, bool showFolder);
  void HookNode(CTreeNodeUI* node);
  // Gives every row the colour through one of the node's colour setters.
  void ForEachNode(void (CTreeNodeUI::*set)(DWORD), DWORD color);

  UINT m_uItemMinWidth = 0;
  bool m_bVisibleFolderBtn = true;
  bool m_bVisibleCheckBtn = false;
  int m_nEndEllipsisLength = -1;
  bool m_bToolTips = false;
};

}  // namespace DuiLib
