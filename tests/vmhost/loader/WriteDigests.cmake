# Writes FOLDER/module-digests: one line per file of FILES, its MD5 and its name.
set(lines "")
foreach(name IN LISTS FILES)
  file(MD5 ${FOLDER}/${name} digest)
  string(APPEND lines "${digest}  ${name}\n")
endforeach()
file(WRITE ${FOLDER}/module-digests.new "${lines}")
file(RENAME ${FOLDER}/module-digests.new ${FOLDER}/module-digests)
