#pragma once
// The tree file list: a tree of named entries shown as the flat rows of a
// kit list. Every node owns one row whose kit-HTML text carries its
// indentation, an expander picture, a check-box picture and its name;
// expanding and collapsing hides and shows the descendants' rows.
#include <vector>

#include "platform/kit/UIlib.h"

namespace DuiLib {

class CTreeElement;

struct UILIB_API NodeData {
  int level = 0;  // -1 for the root
  int text_x = 0;  // name's offset from the row's left edge
  bool child_visible = false;
  bool marked = false;
  CStdString prefix;
  CStdString box;
  CStdString text;
  CStdString path;
  CTreeElement* element = nullptr;
};

// One node; owns its children (destroying a node destroys its subtree, not its rows).
class UILIB_API TreeNode {
 public:
  TreeNode();
  explicit TreeNode(const NodeData& data);
  TreeNode(const NodeData& data, TreeNode* parent);
  ~TreeNode();
  TreeNode(const TreeNode&) = delete;
  TreeNode& operator=(const TreeNode&) = delete;

  void add_child(TreeNode* child);
  void remove_child(TreeNode* child);
  TreeNode* child(int index) const;
  TreeNode* parent() const { return m_parent; }
  int num_children() const { return static_cast<int>(m_children.size()); }
  bool has_children() const { return !m_children.empty(); }
  // The last child's last child, and so on (this node when it has none).
  TreeNode* get_last_child();
  NodeData& data() { return m_data; }
  const NodeData& data() const { return m_data; }

  bool no_expander = false;

 private:
  void set_parent(TreeNode* parent);

  std::vector<TreeNode*> m_children;
  TreeNode* m_parent = nullptr;
  NodeData m_data;
};

// A row of the tree file list (created by AddNode only).
class UILIB_API CTreeElement : public CListLabelElementUI {
 public:
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;
  void DoEvent(TEventUI& event) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void DrawItemText(HDC hDC, const RECT& rcItem) override;

  void SetShowText(LPCTSTR text);
  LPCTSTR GetShowText() const { return m_sShowText; }
  void DrawItem(HDC hDC, const RECT& rcItem);
  // 0..260 characters; anything else turns the limit off (-1).
  void SetEndEllipsisLength(int length);
  int GetEndEllipsisLength() const { return m_nEllipsis; }
  RECT GetHighlightRect() const { return m_rcHighlight; }

 private:
  TreeNode* Node() const;

  CStdString m_sShowText;
  RECT m_rcHighlight{};
  int m_nEllipsis = -1;
};

// XML tag "FileListUI".
class UILIB_API CFileListUI : public CListUI {
 public:
  CFileListUI();
  ~CFileListUI() override;

  void SetVisible(bool bVisible = true) override;
  void SetInternVisible(bool bVisible = true) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  // Only rows of this list ("TreeElementUI") are taken.
  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl) override;
  bool RemoveAt(int iIndex) override;
  void RemoveAll() override;

  TreeNode* AddNode(LPCTSTR text, TreeNode* parent = nullptr, bool noExpander = false);
  bool RemoveNode(TreeNode* node);
  void ExpandNode(TreeNode* node);
  void SetNodeExpandAttr(TreeNode* node, bool noExpander);
  void SelectionBoxNodeCore(TreeNode* node, bool marked);
  TreeNode* GetSelNode();
  LPCTSTR GetSelPath();
  void UnSelAllNode();
  void ClearSelNode();
  TreeNode* GetRoot() const { return m_root; }
  // Horizontal hit ranges (from-x as cx, to-x as cy) relative to the row's left edge.
  SIZE GetExpanderSizeX(TreeNode* node) const;
  SIZE GetSelectionBoxSizeX(TreeNode* node) const;

  void SetExpandImage(LPCTSTR image) { m_sExpandImage = image; }
  LPCTSTR GetExpandImage() const { return m_sExpandImage; }
  void SetNoExpandImage(LPCTSTR image) { m_sNoExpandImage = image; }
  LPCTSTR GetNoExpandImage() const { return m_sNoExpandImage; }
  void SetSelctedImage(LPCTSTR image) { m_sSelectedImage = image; }
  LPCTSTR GetSelectedImage() const { return m_sSelectedImage; }
  void SetNoSelectedImage(LPCTSTR image) { m_sNoSelectedImage = image; }
  LPCTSTR GetNoSelectedImage() const { return m_sNoSelectedImage; }
  void SetSpecificImage(LPCTSTR image) { m_sSpecificImage = image; }
  LPCTSTR GetSpecificImage() const { return m_sSpecificImage; }
  void SetExpandImageSize(SIZE size) { m_szExpand = size; }
  SIZE GetExpandImageSize() const { return m_szExpand; }
  void SetSelctedImageSize(SIZE size) { m_szSelected = size; }
  SIZE GetSelctedImageSize() const { return m_szSelected; }
  void SetExpandSelected(bool on) { m_bExpandSelect = on; }
  bool GetExpandSelected() const { return m_bExpandSelect; }
  void SetToolTipFlag(bool on) { m_bToolTip = on; }
  void SetEndEllipsisLength(int length);
  int GetEndEllipsisLength() const { return m_nEllipsis; }

 private:
  friend class CTreeElement;
  CStdString ExpanderHtml(TreeNode* node, bool toggled) const;
  CStdString BoxHtml(TreeNode* node, bool afterChange) const;
  void SetRowText(TreeNode* node);
  // The rows from the first top-level node's to the last one's last descendant.
  bool RowSpan(int& first, int& last) const;
  void DeleteSubtreeRows(TreeNode* node);

  TreeNode* m_root = nullptr;
  bool m_bExpandSelect = true;
  bool m_bToolTip = false;
  int m_nEllipsis = -1;
  SIZE m_szExpand{11, 0};
  SIZE m_szSelected{15, 0};
  CStdString m_sExpandImage;
  CStdString m_sNoExpandImage;
  CStdString m_sSelectedImage;
  CStdString m_sNoSelectedImage;
  CStdString m_sSpecificImage;
  CStdString m_sSelPath;
};

}  // namespace DuiLib
