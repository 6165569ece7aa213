-- The sample legacy store of the demo, loaded into the legacy stand-in after
-- tests/fixtures/legacy_schema.sql (plain SQLite). A small children's photo
-- studio: four products, three scenic spots, two series; five staff, one of
-- them gone; five orders, each of a child and a parent (a baby's hundred-day
-- shoot paid in two parts, a family shoot paid by Alipay, a returned order,
-- a shoot booked but not yet taken, and an older order already picked up);
-- two member cards of parents, one with a money and points ledger; three
-- calendar pins; the photo selections of two orders.
-- The order numbers and scenic spots match the sample photo folders
-- (demo/sample_photos.h).

INSERT INTO tb_ErpProduct (ID, Prod_Number, Prod_Name, Prod_Class, Prod_ClassName, Prod_Unit,
    Prod_CostPrice, Prod_SalesPrice, Prod_IsEnabled, Prod_Remark, Prod_CreateDateTime) VALUES
    (1, 'PR001', '十寸相册', 'C01', '相册类', '本', 180, 1200, 1, '', '2023-06-01 09:00:00'),
    (2, 'PR002', '水晶摆台', 'C02', '摆件类', '个', 60, 380, 1, '', '2023-06-01 09:05:00'),
    (3, 'PR003', '放大框画', 'C02', '摆件类', '幅', 90, 680, 1, '', '2023-06-02 10:00:00'),
    (4, 'PR004', '精修入底', 'C03', '数码类', '张', 5, 50, 1, '单张精修', '2023-06-02 10:10:00');
INSERT INTO tb_ErpTheScenery (ID, Tsc_Name, Tsc_Type, Tsc_Address, Tsc_CostPrice, Tsc_SalesPrice,
    Tsc_IsDisable, Tsc_Remark, Tsc_CreateDatetime) VALUES
    (1, '海边', '0', '东海岸栈道', 100, 600, '0', '', '2023-05-01 08:00:00'),
    (2, '内景棚', '0', '本店二楼', 0, 0, '0', '', '2023-05-01 08:10:00'),
    (3, '森系花园', '0', '植物园南门', 80, 400, '0', '', '2023-05-02 08:00:00');
INSERT INTO tb_ErpPackages (ID, Pak_PackagesID, Pak_Name, Pak_PackagesClassName, Pak_UnitPrice,
    Pak_IsDisable, Pak_Remark, Pak_CreateDatetime) VALUES
    (1, 'P01', '宝宝百天套系', '儿童', 2999, 0, '', '2023-06-10 09:30:00'),
    (2, 'P02', '亲子写真套系', '写真', 1299, 0, '', '2023-06-10 09:40:00');
INSERT INTO tb_ErpPackagesGiftMerchandise (ID, Pgm_GiveType, Pgm_PackagesNumber, Pgm_PackagesCode,
    Pgm_PackagesName, Pgm_ProductNumber, Pgm_ProductName, Pgm_Quantity, Pgm_IntoRegisterQuantity,
    Pgm_IntoBottomQuantity) VALUES
    (1, 3, '', 'P01', '宝宝百天套系', '', '第一次拍摄', 1, 20, 30),
    (2, 0, '', 'P01', '宝宝百天套系', 'PR001', '十寸相册', 1, 0, 0),
    (3, 0, '', 'P01', '宝宝百天套系', 'PR002', '水晶摆台', 2, 0, 0),
    (4, 3, '', 'P02', '亲子写真套系', '', '第一次拍摄', 1, 10, 10),
    (5, 0, '', 'P02', '亲子写真套系', 'PR003', '放大框画', 1, 0, 0);

INSERT INTO tb_ErpDepartment (ID, Dt_Name) VALUES (1, '门市部'), (2, '摄影部'), (3, '化妆部'),
    (4, '数码部');
INSERT INTO tb_ErpRolePermission (Rp_RoleMark, Rp_RoleName) VALUES ('R1', '收银'), ('R2', '摄影'),
    ('R3', '选片');
INSERT INTO tb_UserRightsTable (Urt_UID, Urt_BelongRoles) VALUES ('E01', 'R1'), ('E02', 'R2'),
    ('E04', 'R3');
INSERT INTO tb_ErpUser (User_Account, User_Name, User_EmployeeID, User_Telephone, User_Status,
    User_IsDisable, User_Department) VALUES
    ('0000', '王店长', 'E00', '13700000000', '在职', 0, '1'),
    ('zhao', '赵晓雯', 'E01', '13700000001', '在职', 0, '1'),
    ('qian', '钱一鸣', 'E02', '13700000002', '在职', 0, '2'),
    ('sun', '孙悦', 'E03', '13700000003', '在职', 0, '3'),
    ('li', '李可', 'E04', '13700000004', '离职', 1, '4');

INSERT INTO tb_ErpSystemCategory (Sc_ClassCode, Sc_ClassName) VALUES ('1001', '微信'),
    ('1002', '现金'), ('1003', '支付宝');
INSERT INTO tb_ErpOrder (Ord_Number, Ord_IsReturnOrder, Ord_SeriesPrice, Ord_SeriesName,
    Ord_CreateDateTime, Ord_OrderPersonName, Ord_Remark, Ord_CustomerSource) VALUES
    ('ET240105001', 0, 2999, '宝宝百天套系', '2024-01-05 10:00:00', '赵晓雯', '百天照', '老客介绍'),
    ('ET240106002', 0, 1299, '亲子写真套系', '2024-01-06 14:30:00', '赵晓雯', '海边亲子', '抖音'),
    ('ET240108003', 1, 2999, '宝宝百天套系', '2024-01-08 11:00:00', '赵晓雯', '客户退单', ''),
    ('ET240112004', 0, 2999, '宝宝百天套系', '2024-01-12 16:00:00', '王店长', '', '路过'),
    ('ET231220005', 0, 1299, '亲子写真套系', '2023-12-20 10:00:00', '赵晓雯', '', '老客介绍');
INSERT INTO tb_ErpOrderProductList (ID, OPlist_OrderNumber, OPlist_ViceNumber, OPlist_ProdName,
    OPlist_ProdSoldPrice, OPlist_ProdQuantity, OPlist_PickupStatus, OPlist_PickupTime,
    OPlist_PickupName, OPlist_UniquelyIdentity, OPlist_OriginalP) VALUES
    (1, 'ET240105001', 'ET240105001_1', '十寸相册', 1200, 1, 0, NULL, NULL, 'U0105A', 30),
    (2, 'ET240105001', 'ET240105001_1', '水晶摆台', 380, 2, 0, NULL, NULL, 'U0105B', 1),
    (3, 'ET240106002', 'ET240106002_1', '放大框画', 680, 1, 0, NULL, NULL, 'U0106A', 1),
    (4, 'ET240108003', 'ET240108003_1', '十寸相册', 1200, 1, 0, NULL, NULL, 'U0108A', 30),
    (5, 'ET240112004', 'ET240112004_1', '十寸相册', 1200, 1, 0, NULL, NULL, 'U0112A', 30),
    (6, 'ET231220005', 'ET231220005_1', '放大框画', 680, 1, 1, '2024-01-10 15:00:00', 'E01',
        'U1220A', 1);
INSERT INTO tb_ErpPayment (ID, Pay_OrdNumber, Pay_Category, Pay_AmountOf, Pay_ThePayee,
    Pay_PaymentMethod, Pay_CreateDatetime) VALUES
    (1, 'ET240105001', '预约收款', 1000, 'E01', '1001', '2024-01-05 10:05:00'),
    (2, 'ET240105001', '全款', 1999, 'E01', '1002', '2024-01-13 17:30:00'),
    (3, 'ET240106002', '全款', 1299, 'E01', '1003', '2024-01-06 14:40:00'),
    (4, 'ET240108003', '全款', 2999, 'E01', '1001', '2024-01-08 11:10:00'),
    (5, 'ET240112004', '预约收款', 500, 'E00', '1001', '2024-01-12 16:10:00'),
    (6, 'ET231220005', '全款', 1299, 'E01', '1002', '2023-12-20 10:05:00');
INSERT INTO tb_ErpCustomerGroup (GP_OrderNumber, GP_CustomerGroupID) VALUES
    ('ET240105001', 'G0105'), ('ET240106002', 'G0106'), ('ET240108003', 'G0108'),
    ('ET240112004', 'G0112'), ('ET231220005', 'G1220');
-- The child is the one photographed (protagonist), the parent the one who
-- books and pays (master).
INSERT INTO tb_ErpCustomerGroupMembers (GM_CustomerGroupID, GM_CustomerID, GM_Master,
    GM_ProtagonistCustomer) VALUES
    ('G0105', 'C1', 0, 1), ('G0105', 'C2', 1, 0),
    ('G0106', 'C3', 0, 1), ('G0106', 'C4', 1, 0),
    ('G0108', 'C5', 0, 1), ('G0108', 'C6', 1, 0),
    ('G0112', 'C7', 0, 1), ('G0112', 'C8', 1, 0),
    ('G1220', 'C1', 0, 1), ('G1220', 'C2', 1, 0);
INSERT INTO tb_ErpCustomer (Cus_CustomerNumber, Cus_Name, Cus_Telephone, Cus_Sex, Cus_Birthday,
    Cus_Region, Cus_Address) VALUES
    ('C1', '林朵朵', NULL, 1, '2023-09-28 00:00:00', '浙江', ''),
    ('C2', '林小满', '13800000001', 1, '1995-04-12 00:00:00', '浙江', '滨江区江南大道 1 号'),
    ('C3', '吴乐乐', NULL, 0, '2019-06-01 00:00:00', '浙江', ''),
    ('C4', '吴小雨', '13800000003', 1, NULL, '浙江', ''),
    ('C5', '郑一一', NULL, 0, '2023-10-02 00:00:00', '', ''),
    ('C6', '郑浩', '13800000004', 0, NULL, '', ''),
    ('C7', '冯小米', NULL, 1, '2023-12-01 00:00:00', '', ''),
    ('C8', '冯琳', '13800000005', 1, NULL, '', '');
INSERT INTO tb_ErpMemberCard (ID, Mc_CustomerNumber, Mc_Number, Mc_CradNumber, Mc_Status,
    Mc_Money, Mc_CreateDatetime) VALUES
    (1, 'C2', 'M0001', 'VIP-0001', 1, 900, '2023-11-01 10:00:00'),
    (2, 'C4', 'M0002', 'VIP-0002', 1, 300, '2023-12-01 10:00:00');
INSERT INTO tb_ErpMemberCardPoints (Mcps_Number, Mcps_TotalPoints, Mcps_AvailablePoints) VALUES
    ('M0001', 1299, 1299);
INSERT INTO tb_ErpMemberCardRechargeRecord (Mcrr_Number, Mcrr_RechargeName, Mcrr_CreateDatetime)
    VALUES ('M0001', '开业充值', '2023-11-01 10:00:00');
INSERT INTO tb_ErpMemberCardAmountChangeLOG (ID, Mcacl_Number, Mcacl_Type, Mcacl_OriginalAmount,
    Mcacl_ExistingAmount, Mcacl_UseAmount, Mcacl_GiveAmount, Mcacl_PaymentMethod,
    Mcacl_OrderNumber, Mcacl_Remark, Mcacl_CreateName, Mcacl_CreateDatetime) VALUES
    (1, 'M0001', '0', 0, 1100, 1000, 100, '1001', NULL, '开业充值', 'E01', '2023-11-01 10:00:00'),
    (2, 'M0001', '4', 1100, 900, 200, 0, NULL, 'ET231220005', '加洗照片', 'E01',
        '2023-12-20 10:20:00');
INSERT INTO tb_ErpMemberCardPointsLOG (ID, MPlg_Number, MPlg_OriginalPoints, MPlg_ExistingPoints,
    MPlg_UsePoints, MPlg_OrderNumber, MPlg_Remark, MPlg_CreateName, MPlg_CreateDatetime) VALUES
    (1, 'M0001', 0, 1299, 1299, 'ET231220005', '消费送积分', 'E01', '2023-12-20 10:06:00');
INSERT INTO tb_ErpOrdersPhotography (Ordpg_Number, Ordpg_ViceNumber, Ordpg_PhotographyTime,
    Ordpg_PhotographyStatus, Ordpg_Photographer, Ordpg_MakeupArtist, Ordpg_Sights) VALUES
    ('ET240105001', 'ET240105001_1', '2024-01-13 09:00:00', 1, 'E02', 'E03', '内景棚'),
    ('ET240106002', 'ET240106002_1', '2024-01-20 15:00:00', 1, 'E02', 'E03', '海边'),
    ('ET240112004', 'ET240112004_1', NULL, 0, NULL, NULL, '森系花园'),
    ('ET231220005', 'ET231220005_1', '2023-12-23 10:00:00', 1, 'E02', 'E03', '森系花园');
-- The booked shoot not taken yet: its time is only planned, on the
-- arrangement screen.
INSERT INTO tb_ErpOrderWorkAnPaiRecord (Ordwr_OrdNumber, Ordwr_ViceNumber, Ordwr_ModuleName,
    Ordwr_UpdateAgoTime, Ordwr_UpdateAgoData) VALUES
    ('ET240112004', 'ET240112004_1', '摄控安排拍照客人', '2024-01-12 16:20:00',
        '拍摄时间：2024-03-16 09:00 景点：森系花园 摄影师：钱一鸣');
INSERT INTO tb_ErpOrderDigital (Ordv_Number, Ordv_ViceNumber, Ordv_SelectionFilm,
    Ordv_IntoRegisterQuantity, Ordv_IntoRegisterAddPickQuantity, Ordv_IntoBottomQuantity,
    Ordv_IntoBottomAddPickQuantity, Ordv_FilmSelectionStatus, Ordv_FilmSelectionTime,
    Ordv_FilmSelectionName) VALUES
    ('ET240105001', 'ET240105001_1',
        '十寸相册?U0105A:IMG_0001.jpg?IMG_0002.jpg?IMG_0003.jpg|水晶摆台?U0105B:IMG_0004.jpg',
        20, 5, 30, 0, 1, '2024-01-27 15:00:00', 'E04'),
    ('ET231220005', 'ET231220005_1', '放大框画?U1220A:IMG_0002.jpg', 10, 0, 10, 0, 1,
        '2023-12-28 11:00:00', 'E04');

-- Calendar pins; their times are milliseconds since 1970 (2024-03-01 10:00,
-- 2024-03-08 09:00 and 2024-04-12 00:00 in the store's time zone).
INSERT INTO tb_ThumbtackRecord (ID, ThumbtackMark, DateTimeMark, ThumbtackType, ThumbtackTitle,
    ThumbtackInfo, ShopID, CreateDateTime, CreatePeople, UpdateDateTime, UpdatePeople) VALUES
    (1, 'm', 1709258400000, 0, '例会', '周五晚全员例会', 'S01', 1708390800000, 'E00', NULL, NULL),
    (2, 'm', 1709859600000, 1, '活动', '三八节写真特惠', 'S01', 1708390800000, 'E00', NULL, NULL),
    (3, 'm', 1712851200000, 1, '生日', '林小满生日，送祝福', 'S01', 1708390800000, 'E01', NULL,
        NULL);
