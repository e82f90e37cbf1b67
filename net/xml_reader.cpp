/*
 * Parses one whole XML document with expat into a tree of XmlNode values, keeping each element's
 * name, its direct character data and its child elements; attributes are ignored. ParseXml checks
 * the size, sets up a parser whose callbacks share one BuildState, and runs a single XML_Parse
 * over the whole string. OnStart and OnEnd push and pop the stack of open elements, and OnText
 * appends to the top one. A document type or entity declaration, too deep a nesting or too many
 * elements stops the parser. A reason recorded by a callback takes precedence over expat's own
 * error text.
 */
#include "net/xml_reader.h"

#include <expat.h>

#include <climits>
#include <cstring>

namespace px {

// Scans in insertion order, so among same-named children the first one wins. The comparison is by
// content, std::string against a C string.
const XmlNode* XmlNode::Child(const char* childName) const {
    for (const auto& c : children) {
        if (c->name == childName)
            return c.get();
    }
    return nullptr;
}

namespace {

struct BuildState {
    XML_Parser parser = nullptr;
    const XmlLimits* limits = nullptr;
    std::unique_ptr<XmlNode> root;
    // These are non-owning pointers into the tree that root owns. The back entry is the open
    // element that receives text and new children.
    std::vector<XmlNode*> stack;
    size_t elements = 0;
    std::string error;
};

// Only the first reason is kept, so a later callback cannot overwrite it. Stopping with XML_FALSE
// is not resumable, which makes XML_Parse return an error status.
void Stop(BuildState* s, const char* why) {
    if (s->error.empty())
        s->error = why;
    XML_StopParser(s->parser, XML_FALSE);
}

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** /*attributes*/) {
    auto* s = static_cast<BuildState*>(data);
    // The stack size is the number of open elements. With maxDepth 32, a 33rd nested start sees a
    // size of 32 and stops, so the root counts as depth 1.
    if (static_cast<int>(s->stack.size()) >= s->limits->maxDepth) {
        Stop(s, "elements nested too deeply");
        return;
    }
    // The count is raised before the comparison: with maxElements 200000, the 200001st start tag
    // stops the parse.
    if (++s->elements > s->limits->maxElements) {
        Stop(s, "too many elements");
        return;
    }
    auto node = std::make_unique<XmlNode>();
    node->name = name;
    // The raw pointer is taken before the move, because node is empty afterwards.
    XmlNode* raw = node.get();
    if (s->stack.empty()) {
        s->root = std::move(node);
    } else {
        s->stack.back()->children.push_back(std::move(node));
    }
    s->stack.push_back(raw);
}

void XMLCALL OnEnd(void* data, const XML_Char* /*name*/) {
    auto* s = static_cast<BuildState*>(data);
    if (!s->stack.empty())
        s->stack.pop_back();
}

// Expat can deliver an element's text in several pieces, hence the append. Text on both sides of a
// child element ends up concatenated in the parent's one string.
void XMLCALL OnText(void* data, const XML_Char* text, int len) {
    auto* s = static_cast<BuildState*>(data);
    if (!s->stack.empty() && len > 0)
        s->stack.back()->text.append(text, static_cast<size_t>(len));
}

// A catalogue has no use for a document type declaration; refusing it at the
// first sight also refuses every entity definition and external reference.
void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    Stop(static_cast<BuildState*>(data), "document type declarations are not accepted");
}

void XMLCALL OnEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                          const XML_Char*, const XML_Char*, const XML_Char*) {
    Stop(static_cast<BuildState*>(data), "entity declarations are not accepted");
}

}  // namespace

std::unique_ptr<XmlNode> ParseXml(const std::string& document, const XmlLimits& limits,
                                  std::string* error) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<XmlNode> {
        if (error)
            *error = why;
        return nullptr;
    };
    // XML_Parse takes an int length, so a size above INT_MAX is refused even when maxBytes would
    // allow it.
    if (document.size() > limits.maxBytes || document.size() > static_cast<size_t>(INT_MAX)) {
        return fail("document too large");
    }
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser)
        return fail("out of memory");
    BuildState state;
    state.parser = parser;
    state.limits = &limits;
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
    XML_SetStartDoctypeDeclHandler(parser, OnDoctype);
    XML_SetEntityDeclHandler(parser, OnEntityDecl);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_Status status =
        XML_Parse(parser, document.data(), static_cast<int>(document.size()), XML_TRUE);
    // The reason and the error code are read while the parser still exists.
    std::string why = state.error;
    if (status != XML_STATUS_OK && why.empty()) {
        why = XML_ErrorString(XML_GetErrorCode(parser));
    }
    XML_ParserFree(parser);
    // A failed status, or a reason recorded by a handler, means failure. "not XML" is used only
    // when neither gives any text.
    if (status != XML_STATUS_OK || !why.empty())
        return fail(why.empty() ? "not XML" : why);
    // Covers a parse that reported success without OnStart ever running.
    if (!state.root)
        return fail("no root element");
    return std::move(state.root);
}

}  // namespace px
