// Text from a device or a package (trace lines, file names, the names of folders) put into an SVG
// picture or an HTML page: markup characters become references, so that no such text can open an
// element, end an attribute or run a script.
#pragma once

#include <string>

namespace qelm::tool {

// &, <, >, " and ' as &amp; &lt; &gt; &quot; &#39;, control characters (but tab and line feed)
// and bytes that are no UTF-8 as U+FFFD; other characters as they are.
std::string EscapeMarkup(const std::string& text);

}  // namespace qelm::tool
