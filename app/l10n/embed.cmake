# The text tables, one JSON file per language, compiled into the library.
talpex_embed_file(app ${CMAKE_CURRENT_LIST_DIR}/data/en.json l10n_en)
talpex_embed_file(app ${CMAKE_CURRENT_LIST_DIR}/data/zh.json l10n_zh)
talpex_embed_file(app ${CMAKE_CURRENT_LIST_DIR}/data/zh_TW.json l10n_zh_TW)
# Country and city names of the node list, in ten languages.
talpex_embed_file(app ${CMAKE_CURRENT_LIST_DIR}/data/node_names.json l10n_node_names)
