# Root certificates the client trusts in addition to the system's roots.
talpex_embed_file(talpex_engine_objects ${CMAKE_CURRENT_LIST_DIR}/certs/isrg_root_x1.pem asset_isrg_root_x1_pem)
talpex_embed_file(talpex_engine_objects ${CMAKE_CURRENT_LIST_DIR}/certs/isrg_root_x2.pem asset_isrg_root_x2_pem)
