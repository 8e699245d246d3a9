/*
 * Checks the configuration readers and CMsXmlDoc against small files, in-memory documents and the
 * configuration files shipped with the library. Reader tests write a file into a scratch
 * configuration folder and look values up by id, starting from a marker value so that a failed
 * read can be seen to leave the output alone. Document tests move one current node around: a
 * successful SetChildText or select makes its element current, so ToParent has to follow before
 * the next sibling is added or read. Saving is checked both byte by byte and by loading the file
 * again.
 */
#include "core/xmlconfig.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/strutil.h"
#include "core/test_tempdir.h"

namespace {

// Opened as binary so that the \r\n line ends reach the comparison unchanged. A file that can't be
// opened gives an empty string.
std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Points the configuration folder at a scratch folder for one test.
class ConfigDir : public ::testing::Test {
 protected:
  // dir_ is a member, so each test gets its own folder. TearDown runs before dir_ is destroyed, so
  // the override is replaced while the folder still exists.
  void SetUp() override { SetConfigDirectoryOverride(dir_.wpath()); }
  void TearDown() override { SetConfigDirectoryOverride(L""); }
  TestTempDir dir_;
};

TEST_F(ConfigDir, LookupById) {
  dir_.Write("cfg.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cfg>\n"
             "  <item id=\"top\" value=\"1\"/>\n"
             "  <group><deep><item id=\"nested\" value=\"42\" link=\"https://h:1\"/></deep></group>\n"
             "  <item id=\"dup\" value=\"first\"/><item id=\"dup\" value=\"second\"/>\n"
             "  <item id=\"neg\" value=\" -7 \"/>\n"
             "  <item id=\"word\" value=\"12abc\"/>\n"
             "  <item id=\"empty\" value=\"\"/>\n"
             "  <item id=\"big\" value=\"4294967296\"/>\n"
             "  <item id=\"quote&quot;] | //*[@id=&quot;top\" value=\"odd\"/>\n"
             "  <item id=\"chan\" channelID=\"ch-9\"/>\n"
             "  <item id=\"uni\" value=\"网络\"/>\n"
             "</cfg>\n");
  // When found is false, text is the value out had before the call. For the repeated id, the
  // element that comes first in the file wins.
  struct Case {
    std::wstring key;
    std::wstring file;
    std::wstring attr;
    bool found;
    std::wstring text;
  } strings[] = {
      {L"top", L"cfg.xml", L"value", true, L"1"},
      {L"nested", L"cfg.xml", L"link", true, L"https://h:1"},
      {L"dup", L"cfg.xml", L"value", true, L"first"},
      {L"chan", L"cfg.xml", L"channelID", true, L"ch-9"},
      {L"uni", L"cfg.xml", L"value", true, L"网络"},
      // A key that looks like an expression is just a value.
      {L"quote\"] | //*[@id=\"top", L"cfg.xml", L"value", true, L"odd"},
      {L"\"] | //*[@id=\"top", L"cfg.xml", L"value", false, L"default"},
      {L"absent", L"cfg.xml", L"value", false, L"default"},
      {L"top", L"cfg.xml", L"link", false, L"default"},
      {L"top", L"missing.xml", L"value", false, L"default"},
  };
  for (const auto& c : strings) {
    // Set again for every case, so a value left by an earlier lookup can't make a later one pass.
    std::wstring out = L"default";
    EXPECT_EQ(GetXmlConfigString(out, c.key, c.file, c.attr, L"id"), c.found) << WideToUtf8(c.key);
    EXPECT_EQ(out, c.text) << WideToUtf8(c.key);
  }
  // Blanks around the number are accepted, so " -7 " gives -7, while "12abc" is refused whole
  // instead of being read as 12. 4294967296 is 2^32, which a conversion that wrapped to 32 bits
  // would turn into 0; it has to fail instead. Each failure leaves the starting 99.
  struct IntCase {
    std::wstring key;
    bool ok;
    int value;
  } ints[] = {
      {L"top", true, 1},     {L"nested", true, 42}, {L"neg", true, -7},     {L"word", false, 99},
      {L"empty", false, 99}, {L"big", false, 99},   {L"absent", false, 99},
  };
  for (const auto& c : ints) {
    int v = 99;
    EXPECT_EQ(GetXmlConfigInt(v, c.key, L"cfg.xml"), c.ok) << WideToUtf8(c.key);
    EXPECT_EQ(v, c.value) << WideToUtf8(c.key);
  }
}

TEST_F(ConfigDir, BrokenFilesFailEveryRead) {
  dir_.Write("broken.xml", "<cfg><item id=\"a\" value=\"1\"></cfg");
  dir_.Write("empty.xml", "");
  // The length is passed explicitly because the data begins with a zero byte; built from the
  // pointer alone, the string would be empty.
  dir_.Write("binary.xml", std::string("\0\xff\xfe<", 4));
  for (const wchar_t* f : {L"broken.xml", L"empty.xml", L"binary.xml"}) {
    std::wstring s = L"keep";
    int v = 5;
    EXPECT_FALSE(GetXmlConfigString(s, L"a", f));
    EXPECT_FALSE(GetXmlConfigInt(v, L"a", f));
    EXPECT_EQ(s, L"keep");
    EXPECT_EQ(v, 5);
  }
}

// Both versions of the file have the same length and differ in one digit, so noticing the change
// can't depend on the file size alone. The two writes may also be very close in time.
TEST_F(ConfigDir, EveryReadSeesTheCurrentFile) {
  dir_.Write("live.xml", "<c><i id=\"k\" value=\"1\"/></c>");
  int v = 0;
  ASSERT_TRUE(GetXmlConfigInt(v, L"k", L"live.xml"));
  EXPECT_EQ(v, 1);
  dir_.Write("live.xml", "<c><i id=\"k\" value=\"2\"/></c>");
  ASSERT_TRUE(GetXmlConfigInt(v, L"k", L"live.xml"));
  EXPECT_EQ(v, 2);
}

// Uses no ConfigDir fixture, so this test itself sets no scratch folder. A key removed or renamed
// in one of the listed files fails here by file and key name.
TEST(ShippedConfig, DefaultFilesCarryTheKeysTheLibraryReads) {
  // The build copies config/orvane beside the binaries.
  struct Case {
    std::wstring file;
    std::wstring attr;
    std::vector<std::wstring> keys;
  } cases[] = {
      {L"pageservcfg.xml", L"link",
       {L"api_host", L"api_Korv_host", L"orvane_api_host", L"orvane_api_ssl_host", L"api_transfer_host",
        L"api_userfeedback_host", L"check_url"}},
      {L"transfercfg.xml", L"value",
       {L"enable_gzip", L"buffer_size", L"min_upload_size", L"min_download_size", L"md5_delay_time",
        L"hash_limit_size", L"transfer_retry_num", L"transfer_delay_time", L"foldertask_cache_num",
        L"searchfile_pagesize", L"allfile_pagesize", L"thumbnaildownloadthread_num", L"picturepreview_num",
        L"picturepreview_pagesize", L"opa_vyc_app_id", L"opa_vyc_app_secret", L"AppKey", L"Secret", L"ca_bundle"}},
      {L"channel.xml", L"channelID", {L"channel"}},
      {L"logconfig.xml", L"value", {L"level", L"maxsize"}},
      {L"ooslogincfg.xml", L"link", {L"ooslogin", L"mainpage", L"photo"}},
  };
  for (const auto& c : cases)
    for (const auto& k : c.keys) {
      // The marker separates a value that was written, even an empty one, from an output that was
      // never touched. An empty setting therefore passes here, unlike the error texts below.
      std::wstring v = L"<unset>";
      EXPECT_TRUE(GetXmlConfigString(v, k, c.file, c.attr)) << WideToUtf8(c.file) << " " << WideToUtf8(k);
      EXPECT_NE(v, L"<unset>");
    }
  for (int code : {10001, 10002, 10003, 10006, 10007, 10012, 10013, 10016, 10018, 10027, 10028, 10029, 11000, 20010,
                   20012, 20013, 50004, 50005, 50007, 50009, 50010, 50022, 50025, 50039, 60001, 61000, 61002}) {
    std::wstring v;
    // The numeric code is first mapped to a key by GetErrorTipKey, so this covers both the mapping
    // and the entry in the file. Each message must have some text.
    EXPECT_TRUE(GetXmlConfigString(v, Utf8ToWide(GetErrorTipKey(code)), L"errorTips.xml")) << code;
    EXPECT_FALSE(v.empty()) << code;
  }
  CMsXmlDoc media;
  ASSERT_TRUE(media.Open(GetConfigDirectory(true) + L"mediaType.xml", true));
  // The path starts with a slash, so it is resolved from the top of the document and also fixes
  // the name of the root element.
  EXPECT_TRUE(media.SelectNode(L"/mediaType/generalType"));
}

TEST(XmlDoc, NewDocumentIsWrittenOneElementPerLine) {
  TestTempDir dir;
  std::wstring path = dir.wpath() + L"/new.xml";
  CMsXmlDoc doc;
  ASSERT_TRUE(doc.Open(path, false, L"Settings"));
  // The new element becomes current. Without the ToParent that follows, b would end up inside a
  // instead of beside it.
  ASSERT_TRUE(doc.SetChildText(L"a", L"1"));
  ASSERT_TRUE(doc.ToParent());
  // In the file, <, & and > are written as entities, while the quote stays as it is because it
  // needs no escaping in element text.
  ASSERT_TRUE(doc.SetChildText(L"b", L"x<&>\"y"));
  ASSERT_TRUE(doc.SetChildText(L"c", L"deep"));  // grandchild of the root
  ASSERT_TRUE(doc.ToParent());
  // Two steps up are needed, from c to b and from b to the root, so that ver is set on Settings.
  ASSERT_TRUE(doc.ToParent());
  ASSERT_TRUE(doc.SetAttrInt(L"ver", 3));
  ASSERT_TRUE(doc.Save());
  doc.Close();
  // Pins the exact layout: \r\n line ends, one tab per level and a final line end. An element with
  // only text stays on one line; b has both text and a child, so its text follows the start tag
  // and the child gets its own line.
  EXPECT_EQ(ReadAll(dir.path() / "new.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<Settings ver=\"3\">\r\n\t<a>1</a>\r\n\t<b>x&lt;&amp;&gt;\"y\r\n\t\t<c>deep</c>\r\n\t</b>\r\n</Settings>\r\n");

  // And back.
  ASSERT_TRUE(doc.Open(path, true));
  std::wstring text;
  int n = 0;
  EXPECT_TRUE(doc.GetChildText(L"a", text));
  EXPECT_EQ(text, L"1");
  EXPECT_TRUE(doc.GetChildInt(L"a", n));
  EXPECT_EQ(n, 1);
  // The name may be a relative path, so the grandchild is read while the root stays current.
  EXPECT_TRUE(doc.GetChildText(L"b/c", text));
  EXPECT_EQ(text, L"deep");
  EXPECT_TRUE(doc.GetAttrInt(L"ver", n));
  EXPECT_EQ(n, 3);
}

// One object is opened again and again, so a failed Open must not prevent a later one from
// working.
TEST(XmlDoc, OpenRules) {
  TestTempDir dir;
  CMsXmlDoc doc;
  EXPECT_FALSE(doc.Open(L"", false));
  EXPECT_FALSE(doc.Open(dir.wpath() + L"/missing.xml", true));
  dir.Write("bad.xml", "<a><b></a>");
  EXPECT_FALSE(doc.Open(dir.wpath() + L"/bad.xml", true));
  // Without must-exist a broken file reads as empty and gets a fresh root.
  ASSERT_TRUE(doc.Open(dir.wpath() + L"/bad.xml", false));
  EXPECT_EQ(doc.GetChildCount(), 0);
  EXPECT_EQ(std::string(doc.GetRootNode().name()), "root");
  EXPECT_EQ(doc.ToString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<root/>\r\n");
  // A file in another encoding with a BOM loads and saves as UTF-8.
  std::string utf16 = "\xff\xfe";
  // Builds little-endian UTF-16 by following each ASCII character with a zero byte, after the ff
  // fe mark. For example, < becomes 3c 00.
  for (char c : std::string("<r><i id=\"k\" value=\"v\"/></r>")) utf16 += c, utf16 += '\0';
  dir.Write("u16.xml", utf16);
  ASSERT_TRUE(doc.Open(dir.wpath() + L"/u16.xml", true));
  ASSERT_TRUE(doc.SelectByAttr(L"id", L"k"));
  std::wstring v;
  EXPECT_TRUE(doc.GetAttrText(L"value", v));
  EXPECT_EQ(v, L"v");
}

TEST(XmlDoc, ChildrenAndAttributes) {
  CMsXmlDoc doc;
  ASSERT_TRUE(doc.OpenFromString("<r a=\"\" n=\"x1\"><item>5</item><item>6</item><empty/><s>text</s></r>", true));
  int v = 9;
  // An empty attribute counts as success without a value, whereas the empty child element below
  // makes GetChildInt fail. Both leave v at 9.
  EXPECT_TRUE(doc.GetAttrInt(L"a", v));  // present but empty: kept
  EXPECT_EQ(v, 9);
  EXPECT_FALSE(doc.GetAttrInt(L"n", v));  // not a number
  EXPECT_EQ(v, 9);
  EXPECT_FALSE(doc.GetAttrInt(L"missing", v));
  EXPECT_FALSE(doc.GetChildInt(L"empty", v));
  EXPECT_FALSE(doc.GetChildInt(L"s", v));
  EXPECT_FALSE(doc.GetChildInt(L"nothere", v));
  EXPECT_EQ(v, 9);
  EXPECT_TRUE(doc.GetChildInt(L"item", v));
  EXPECT_EQ(v, 5);
  EXPECT_EQ(doc.GetChildCount(), 4);
  EXPECT_TRUE(doc.HasElementChildren());

  // Reuse changes the text only; without reuse a new element is added.
  ASSERT_TRUE(doc.SetChildText(L"item", L"7", true));
  ASSERT_TRUE(doc.ToParent());
  // Still 4, because the first item was changed in place from 5 to 7.
  EXPECT_EQ(doc.GetChildCount(), 4);
  ASSERT_TRUE(doc.SetChildInt(L"item", 8, false));
  // The element just added is current here, and it holds nothing but the text 8.
  EXPECT_FALSE(doc.HasElementChildren());  // a single text node
  ASSERT_TRUE(doc.ToParent());
  EXPECT_TRUE(doc.GetChildInt(L"item", v));
  EXPECT_EQ(v, 7);
  // The items now read 7, 6, 8, so position 3 shows that the new one was added after the existing
  // ones.
  EXPECT_TRUE(doc.GetChildInt(L"item[3]", v));
  EXPECT_EQ(v, 8);
  // An empty text leaves an existing element's text alone.
  ASSERT_TRUE(doc.SetChildText(L"s", L"", true));
  ASSERT_TRUE(doc.ToParent());
  std::wstring s;
  EXPECT_TRUE(doc.GetChildText(L"s", s));
  EXPECT_EQ(s, L"text");

  // Names that are not XML names are refused; bad expressions just fail.
  EXPECT_FALSE(doc.SetChildText(L"a b", L"x", false));
  EXPECT_FALSE(doc.SetAttrText(L"1x", L"x"));
  EXPECT_FALSE(doc.SelectNode(L"[[["));
  EXPECT_FALSE(doc.SetChildText(L"", L"x"));

  // Walking the children: the text content is not a step.
  ASSERT_TRUE(doc.ToFirstChild());
  int count = 1;
  while (doc.ToNextSibling()) ++count;
  // The four original children plus the item added above. A refused SetChildText that still left
  // an element behind would make this 6.
  EXPECT_EQ(count, 5);
  ASSERT_TRUE(doc.ToParent());
  ASSERT_TRUE(doc.ToParent());  // stays at the root
  EXPECT_EQ(doc.GetCurrentNode(), doc.GetRootNode());

  pugi::xml_node e = doc.CreateElement(L"loose");
  ASSERT_TRUE(e);
  EXPECT_FALSE(e.parent() == doc.GetRootNode());
}

// The values contain quotes and XPath operators that would change the meaning of an expression if
// pasted into one. Each must match only an attribute with exactly that text.
TEST(XmlDoc, SelectByAttrMatchesValuesLiterally) {
  CMsXmlDoc doc;
  ASSERT_TRUE(doc.OpenFromString(
      "<r id=\"root\"><u User=\"a&quot;b\"><item sorttype=\"1\"/></u><u User=\"x' or '1'='1\"/></r>", true));
  struct Case {
    std::wstring value;
    bool found;
  } cases[] = {{L"a\"b", true}, {L"x' or '1'='1", true}, {L"' or '1'='1", false}, {L"a", false}};
  for (const auto& c : cases) {
    // Brings a matched u element back to the root before the next case. At the root itself
    // ToParent still succeeds and stays there.
    ASSERT_TRUE(doc.ToParent());
    EXPECT_EQ(doc.SelectByAttr(L"User", c.value), c.found) << WideToUtf8(c.value);
  }
  EXPECT_TRUE(doc.SelectByAttr(L"id", L"root"));
  EXPECT_EQ(doc.GetCurrentNode(), doc.GetRootNode());
  ASSERT_TRUE(doc.SelectByAttr(L"User", L"a\"b"));
  // The path is relative to the selected u element. From the root it would find nothing, since
  // item is not a direct child of r.
  ASSERT_TRUE(doc.SelectNode(L"item"));
  int t = 0;
  EXPECT_TRUE(doc.GetAttrInt(L"sorttype", t));
  EXPECT_EQ(t, 1);
}

TEST(XmlDoc, SaveAndReloadKeepsContent) {
  TestTempDir dir;
  std::wstring path = dir.wpath() + L"/rt.xml";
  // The same text is stored as element content and as an attribute, which have different escaping
  // needs. The emoji lies outside the 16-bit range: it takes four bytes in UTF-8 and two units
  // where wchar_t is 16 bits wide.
  struct Case {
    std::wstring name;
    std::wstring text;
  } cases[] = {{L"plain", L"value"}, {L"cjk", L"网络异常"}, {L"markup", L"<a href=\"x\">&amp;</a>"},
               {L"emoji", L"\U0001F600"}};
  {
    CMsXmlDoc doc;
    ASSERT_TRUE(doc.Open(path, false, L"userinfo"));
    for (const auto& c : cases) {
      ASSERT_TRUE(doc.SetChildText(c.name, c.text, false));
      ASSERT_TRUE(doc.SetAttrText(L"attr", c.text));
      ASSERT_TRUE(doc.ToParent());
    }
    ASSERT_TRUE(doc.Save());
  }
  // The first round reads what a newly built document wrote, the second what a loaded document
  // wrote, so a loss that only shows on saving again is caught too.
  for (int round = 0; round < 2; ++round) {
    CMsXmlDoc doc;
    ASSERT_TRUE(doc.Open(path, true));
    for (const auto& c : cases) {
      std::wstring text, attr;
      EXPECT_TRUE(doc.GetChildText(c.name, text));
      EXPECT_EQ(text, c.text);
      ASSERT_TRUE(doc.SelectNode(c.name));
      EXPECT_TRUE(doc.GetAttrText(L"attr", attr));
      EXPECT_EQ(attr, c.text);
      ASSERT_TRUE(doc.ToParent());
    }
    ASSERT_TRUE(doc.Save());  // a second save of the loaded file changes nothing
  }
  CMsXmlDoc closed;
  // There is no open document and no path to write to, so Save has to report failure.
  EXPECT_FALSE(closed.Save());
}

}  // namespace

namespace {

TEST(XmlDoc, TextOfDeepAndMixedContent) {
  CMsXmlDoc doc;
  ASSERT_TRUE(doc.OpenFromString("<r><m>a<b>b<c>c</c></b><![CDATA[d]]>e</m></r>", true));
  std::wstring text;
  EXPECT_TRUE(doc.GetChildText(L"m", text));
  // Text and CDATA at every depth are joined in document order, without separators.
  EXPECT_EQ(text, L"abcde");
  std::string deep;
  // With 200000 nested elements, collecting the text with one call per level could exhaust the
  // stack. GetChildText starts at the outermost d and must still reach the single x at the bottom.
  for (int i = 0; i < 200000; ++i) deep += "<d>";
  deep += "x";
  for (int i = 0; i < 200000; ++i) deep += "</d>";
  ASSERT_TRUE(doc.OpenFromString("<r>" + deep + "</r>", true));
  EXPECT_TRUE(doc.GetChildText(L"d", text));
  EXPECT_EQ(text, L"x");
}

}  // namespace
