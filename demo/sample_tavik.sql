-- The Tavik side of the demo before the first sync, loaded after
-- tests/fixtures/tavik_schema.sql: the platform's own tenant, the one store,
-- the roles and staff positions Tavik ships with, and the binding that makes
-- account 1 the store's administrator. The account itself is inserted by code
-- (demo/sample_store.cpp), with the hash of a password made for the run.

INSERT INTO sys_tenant (id, tenant_code, tenant_name, status) VALUES
    (1, 'DEFAULT', '平台', 1),
    (1001, 'DEMO01', '演示门店', 1);
INSERT INTO sys_role (id, role_code, role_name, status) VALUES
    (1, 'STORE_ADMIN', '店长', 1),
    (2, 'STORE_USER', '店员', 1),
    (3, 'ROLE_FINANCE', '财务', 1),
    (4, 'ROLE_CASHIER', '收银', 1),
    (5, 'PHOTOGRAPHY_ADMIN', '摄影主管', 1),
    (6, 'PHOTO_SELECTOR', '选片师', 1);
INSERT INTO sys_user_tenant_role (id, tenant_id, user_id, role_id) VALUES (1, 1001, 1, 1);
INSERT INTO sys_dict_item (id, dict_id, tenant_id, item_label, item_value, sort, status) VALUES
    (9001, 910000000000000001, NULL, '接待', 'RECEPTION', 1, 1),
    (9002, 910000000000000001, NULL, '摄影老师', 'PHOTOGRAPHER', 2, 1),
    (9003, 910000000000000001, NULL, '化妆老师', 'MAKEUP_ARTIST', 3, 1);
