// The element trees of the XML stores, the same from every system's XML library.
#include "methods/Xml.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace purgix {
namespace {

// Parses a buffer holding a declaration, a comment, entities, a CDATA section and self-closing
// elements. The declaration and the comment leave no element behind, so the root is the first
// element and has exactly two children.
TEST(Xml, ReadsElementsAttributesAndTheFirstText) {
    const std::string text = "<?xml version=\"1.0\"?>\n"
                             "<!-- a comment -->\n"
                             "<wiperalgorithms>\n"
                             "  <algorithm name=\"Gr\xC3\xBC\x6E &amp; &lt;1&gt;\" guid=\"{1}\">\n"
                             "    <pass type=\"pattern\">55AA</pass>\n"
                             "    <pass type=\"random\" len=\"512\"/>\n"
                             "    <pass><![CDATA[FF]]></pass>\n"
                             "  </algorithm>\n"
                             "  <other/>\n"
                             "</wiperalgorithms>\n";
    XmlElement root;
    std::string error;
    ASSERT_TRUE(ReadXmlBuffer(text, root, error)) << error;
    EXPECT_EQ(root.name, "wiperalgorithms");
    ASSERT_EQ(root.children.size(), 2u);
    const XmlElement& method = root.children[0];
    ASSERT_NE(method.attribute("name"), nullptr);
    // Entities in attribute values are replaced, &amp; by & and &lt; and &gt; by the brackets,
    // while the escaped bytes come back exactly as given.
    EXPECT_EQ(*method.attribute("name"), "Gr\xC3\xBCn & <1>");
    EXPECT_EQ(method.attribute("Name"), nullptr); // letter case counts
    ASSERT_EQ(method.children.size(), 3u);
    EXPECT_EQ(method.children[0].text, "55AA");
    EXPECT_EQ(*method.children[1].attribute("len"), "512");
    // A self-closing element yields empty text rather than a missing value.
    EXPECT_EQ(method.children[1].text, "");
    // CDATA content comes back as plain text, without its markers.
    EXPECT_EQ(method.children[2].text, "FF");
    EXPECT_EQ(root.children[1].name, "other");
}

TEST(Xml, BrokenTextAndMissingFilesSayWhy) {
    // Each string fails differently: a mismatched closing tag, an unquoted attribute value, no
    // input at all, and text with no element.
    for (const char* broken : {"<a><b></a>", "<a x=1/>", "", "text only"}) {
        SCOPED_TRACE(broken);
        XmlElement root;
        std::string error;
        EXPECT_FALSE(ReadXmlBuffer(broken, root, error));
        EXPECT_FALSE(error.empty());
    }
    XmlElement root;
    std::string error;
    EXPECT_FALSE(ReadXmlFile("no-such-folder-purgix/algorithm.xml", root, error));
    // A missing file gets its own fixed message, separate from the parse errors.
    EXPECT_EQ(error, "File was not found");
}

TEST(Xml, WrittenTreesReadBackTheSame) {
    XmlElement root;
    root.name = "wiperalgorithms";
    XmlElement& method = root.children.emplace_back();
    method.name = "algorithm";
    method.attributes = {{"name", "\"Zitat\" & <Gr\xC3\xB6\xC3\x9F"
                                  "e>"},
                         {"readonly", "-1"}};
    XmlElement& pass = method.children.emplace_back();
    pass.name = "pass";
    pass.attributes = {{"type", "pattern"}};
    pass.text = "00FF";
    const std::string file =
        (std::filesystem::temp_directory_path() / "purgix-xml-test.xml").string();
    XmlElement invert;
    invert.name = "pass";
    invert.attributes = {{"type", "invert"}};
    // push_back may reallocate the children vector, which would leave the reference pass dangling.
    method.children.push_back(invert); // pass is not used from here on
    ASSERT_TRUE(WriteXmlFile(file, root));
    // The same bytes from every system.
    std::ifstream in(file, std::ios::binary);
    // The expected bytes fix the writer's form: two spaces of indent per level, attributes in the
    // given order, a space before "/>" on empty elements, and in attribute values only quote,
    // ampersand and less-than escaped, with > left as it is.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              "<?xml version=\"1.0\"?>\n"
              "<wiperalgorithms>\n"
              "  <algorithm name=\"&quot;Zitat&quot; &amp; &lt;Gr\xC3\xB6\xC3\x9F"
              "e>\" readonly=\"-1\">\n"
              "    <pass type=\"pattern\">00FF</pass>\n"
              "    <pass type=\"invert\" />\n"
              "  </algorithm>\n"
              "</wiperalgorithms>\n");
    in.close();
    XmlElement read;
    std::string error;
    ASSERT_TRUE(ReadXmlFile(file, read, error)) << error;
    // The file is removed before the checks so that a failing ASSERT below does not leave it in
    // the temp folder.
    std::filesystem::remove(file);
    EXPECT_EQ(read.name, root.name);
    ASSERT_EQ(read.children.size(), 1u);
    EXPECT_EQ(read.children[0].attributes, root.children[0].attributes);
    ASSERT_EQ(read.children[0].children.size(), 2u);
    EXPECT_EQ(read.children[0].children[0].attributes, root.children[0].children[0].attributes);
    // Compared with invert, because the old pass reference can no longer be read.
    EXPECT_EQ(read.children[0].children[1].attributes, invert.attributes);
    EXPECT_EQ(read.children[0].children[0].text, "00FF");
}

} // namespace
} // namespace purgix
