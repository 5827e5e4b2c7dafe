# Writes the web page's files into one C++ source as raw string literals, so that the
# executable serves them without reading anything at run time.
#   cmake -DPAGE_DIR=... -DPAGE_FILES=a,b -DOUTPUT=out.cpp -P embed_page.cmake
set(delimiter "skv_page")
string(REPLACE "," ";" PAGE_FILES "${PAGE_FILES}")
set(entries "")
foreach(name IN LISTS PAGE_FILES)
    file(READ ${PAGE_DIR}/${name} content)
    string(FIND "${content}" ")${delimiter}\"" clash)
    if(NOT clash EQUAL -1)
        message(FATAL_ERROR "${name} holds the raw string delimiter )${delimiter}\"")
    endif()
    if(name STREQUAL "index.html")
        set(path "/")
        set(type "text/html; charset=utf-8")
    elseif(name MATCHES "\\.css$")
        set(path "/${name}")
        set(type "text/css; charset=utf-8")
    elseif(name MATCHES "\\.js$")
        set(path "/${name}")
        set(type "text/javascript; charset=utf-8")
    elseif(name MATCHES "\\.svg$")
        set(path "/${name}")
        set(type "image/svg+xml")
    else()
        message(FATAL_ERROR "no content type for ${name}")
    endif()
    string(APPEND entries "    {\"${path}\", \"${type}\", R\"${delimiter}(${content})${delimiter}\"},\n")
endforeach()
set(source "// Built from src/web/page/ by cmake/embed_page.cmake; edit those files instead.
#include \"web/web_page.h\"

namespace skarvion::web {

namespace {

const PageAsset kAssets[] = {
${entries}};

}  // namespace

const PageAsset* findPageAsset(std::string_view path) {
    for (const PageAsset& asset : kAssets) {
        if (asset.path == path) return &asset;
    }
    return nullptr;
}

}  // namespace skarvion::web
")
# Rewritten only when it changed, so that an unchanged page compiles nothing again.
if(EXISTS ${OUTPUT})
    file(READ ${OUTPUT} old)
    if(old STREQUAL source)
        return()
    endif()
endif()
file(WRITE ${OUTPUT} "${source}")
