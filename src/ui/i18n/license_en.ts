<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
    <context>
        <name>license</name>
        <message>
            <source>license_translation_ready</source>
            <translation>license_translation_ready</translation>
        </message>
    </context>
</TS>
