# The text tables, one JSON file per language, compiled into the library.
talpex_embed_file(talpex_engine_objects ${CMAKE_CURRENT_LIST_DIR}/data/en.json l10n_en)
talpex_embed_file(talpex_engine_objects ${CMAKE_CURRENT_LIST_DIR}/data/zh.json l10n_zh)
talpex_embed_file(talpex_engine_objects ${CMAKE_CURRENT_LIST_DIR}/data/zh_TW.json l10n_zh_TW)
talpex_embed_file(talpex_engine_objects ${CMAKE_CURRENT_LIST_DIR}/data/de.json l10n_de)
talpex_embed_file(talpex_engine_objects ${CMAKE_CURRENT_LIST_DIR}/data/es.json l10n_es)
talpex_embed_file(talpex_engine_objects ${CMAKE_CURRENT_LIST_DIR}/data/fr.json l10n_fr)
talpex_embed_file(talpex_engine_objects ${CMAKE_CURRENT_LIST_DIR}/data/id.json l10n_id)
talpex_embed_file(talpex_engine_objects ${CMAKE_CURRENT_LIST_DIR}/data/ru.json l10n_ru)
talpex_embed_file(talpex_engine_objects ${CMAKE_CURRENT_LIST_DIR}/data/th.json l10n_th)
talpex_embed_file(talpex_engine_objects ${CMAKE_CURRENT_LIST_DIR}/data/vi.json l10n_vi)
# Country and city names of the node list, in ten languages.
talpex_embed_file(talpex_engine_objects ${CMAKE_CURRENT_LIST_DIR}/data/node_names.json l10n_node_names)
