# Writes the service worker with the digest of every other file of the site,
# so that a new build of any of them makes browsers fetch it afresh.
#   cmake -DSITE=<folder> -DTEMPLATE=<service-worker.js> -P site_digest.cmake
file(GLOB files LIST_DIRECTORIES false "${SITE}/*")
list(REMOVE_ITEM files "${SITE}/service-worker.js")
list(SORT files)
set(digests "")
foreach(file ${files})
  file(SHA256 "${file}" digest)
  string(APPEND digests "${digest}")
endforeach()
string(SHA256 SITE_DIGEST "${digests}")
string(SUBSTRING "${SITE_DIGEST}" 0 16 SITE_DIGEST)
configure_file("${TEMPLATE}" "${SITE}/service-worker.js" @ONLY)
