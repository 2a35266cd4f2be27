-- The code table. The four text columns compare with trailing blanks ignored
-- (RTRIM), and each has an index of that collation so exact lookups use it.
CREATE TABLE abcd (
    "地区名称" VARCHAR(20) COLLATE RTRIM,
    "省市名"   VARCHAR(10) COLLATE RTRIM,
    "邮政编码" VARCHAR(6)  COLLATE RTRIM,
    "电话区号" VARCHAR(8)  COLLATE RTRIM,
    "所属地区" VARCHAR(20) COLLATE RTRIM,
    "区划代码" VARCHAR(6)  COLLATE RTRIM
);
CREATE INDEX "abcd_地区名称" ON abcd("地区名称");
CREATE INDEX "abcd_省市名"   ON abcd("省市名");
CREATE INDEX "abcd_邮政编码" ON abcd("邮政编码");
CREATE INDEX "abcd_电话区号" ON abcd("电话区号");
