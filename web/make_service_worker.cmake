# Writes the site's service worker (SITE/service-worker.js from TEMPLATE) with the list of files it
# keeps, FILES (paths in SITE, ';'-separated), and its cache's name: "ipd-" and the first 16 hex
# digits of a SHA-256 over every file's path and content and the worker's own template, so that any
# change makes a new cache.
#   cmake -DSITE=... -DTEMPLATE=... -DFILES=... -P make_service_worker.cmake
set(digests "")
set(quoted "")
foreach(file ${FILES})
  if(NOT EXISTS ${SITE}/${file})
    message(FATAL_ERROR "The service worker is to keep ${file}, which is not in ${SITE}")
  endif()
  file(SHA256 ${SITE}/${file} digest)
  string(APPEND digests "${file} ${digest}\n")
  list(APPEND quoted "'${file}'")
endforeach()
file(SHA256 ${TEMPLATE} digest)
string(SHA256 hash "${digests}service-worker.js ${digest}\n")
string(SUBSTRING ${hash} 0 16 hash)
set(IPD_CACHE_NAME ipd-${hash})
list(JOIN quoted ", " IPD_CACHED_FILES)
configure_file(${TEMPLATE} ${SITE}/service-worker.js @ONLY)
