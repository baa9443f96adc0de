# Writes OUT: the worker's source (GLUE, then WORKER) as the body of one function,
# d88WorkerMain, that the page turns back into text for a blob: URL.
file(READ ${GLUE} glue)
file(READ ${WORKER} worker)
file(WRITE ${OUT} "// The worker's whole source: d88cut and d88tool in WebAssembly, and web/worker.js.\n"
                  "self.d88WorkerMain = function d88WorkerMain() {\n${glue}\n${worker}\n};\n")
