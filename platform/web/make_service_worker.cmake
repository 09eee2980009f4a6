# Writes sw.js into the built page's folder with the build's version: a digest of the page's files, so any
# change to one of them is a new version and a new cache.
#   cmake -DSITE=<folder> -DTEMPLATE=<service_worker.js.in> -P make_service_worker.cmake
set(digests "")
foreach(file index.html tovelmi.js tovelmi.wasm seikai01.wav manifest.webmanifest icon-192.png icon-512.png)
  file(SHA256 ${SITE}/${file} digest)
  string(APPEND digests "${digest}")
endforeach()
string(SHA256 version "${digests}")
string(SUBSTRING "${version}" 0 16 TOVELMI_WEB_VERSION)
configure_file(${TEMPLATE} ${SITE}/sw.js @ONLY)
