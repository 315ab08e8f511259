<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
    <context>
        <name>FrmPrivacyPolicy</name>
        <message>
            <source>隐私政策</source>
            <translation>Privacy Policy</translation>
        </message>
        <message>
            <source>最终用户许可协议</source>
            <translation>End-User Licence Agreement</translation>
        </message>
        <message>
            <source>我已阅读并同意《弥瑟澄镜 Brivane 隐私政策》和《最终用户许可协议》</source>
            <translation>I have read and agree to the Brivane Privacy Policy and the End-User Licence Agreement</translation>
        </message>
        <message>
            <source>不同意并退出</source>
            <translation>Decline and Exit</translation>
        </message>
        <message>
            <source>同意并继续</source>
            <translation>Agree and Continue</translation>
        </message>
        <message>
            <source>关闭</source>
            <translation>Close</translation>
        </message>
        <message>
            <source>&lt;h2 align="center"&gt;弥瑟澄镜 Brivane 隐私政策&lt;/h2&gt;
&lt;p align="center"&gt;版本日期：2026年9月24日&lt;/p&gt;
&lt;p&gt;欢迎使用弥瑟澄镜 Brivane 相机客户端（以下简称“本软件”）。本软件由 Velk 提供，用于连接和控制 Velk 系列 USB 摄像头，提供实时预览、拍照、录像、画面调节、云台控制、美颜、背景替换与固件升级等功能。我们深知个人信息对您的重要性，并会尽力保护您的个人信息安全。请您在使用本软件前仔细阅读并理解本政策。&lt;/p&gt;
&lt;h3&gt;目录&lt;/h3&gt;
&lt;p&gt;&lt;a href="#s1"&gt;一、适用范围&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s2"&gt;二、我们处理的信息&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s3"&gt;三、摄像头画面与声音&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s4"&gt;四、信息的使用目的&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s5"&gt;五、信息在您电脑上的存储&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s6"&gt;六、固件升级&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s7"&gt;七、信息的共享、转让与公开披露&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s8"&gt;八、信息安全&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s9"&gt;九、您的权利&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s10"&gt;十、未成年人的信息保护&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s11"&gt;十一、本政策的更新&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s12"&gt;十二、如何联系我们&lt;/a&gt;&lt;/p&gt;
&lt;a name="s1"&gt;&lt;/a&gt;&lt;h3&gt;一、适用范围&lt;/h3&gt;
&lt;p&gt;本政策适用于您在个人电脑上安装和使用的本软件，包括其虚拟摄像头组件和固件升级工具。本政策不适用于第三方软件（例如您在视频会议软件中选择本软件的虚拟摄像头后，该会议软件对画面的处理），这些第三方软件的信息处理规则以其各自的隐私政策为准。&lt;/p&gt;
&lt;a name="s2"&gt;&lt;/a&gt;&lt;h3&gt;二、我们处理的信息&lt;/h3&gt;
&lt;p&gt;本软件在您的电脑上本地运行。为实现各项功能，本软件会在本地处理以下信息：&lt;/p&gt;
&lt;p&gt;1. 设备信息：所连接摄像头的名称、型号、序列号、固件版本、USB 厂商与产品标识以及设备支持的分辨率和帧率，用于识别设备、显示设备信息和选择适合的控制功能。&lt;br/&gt;
2. 设置信息：您在本软件中选择的语言、关闭方式、开机启动、硬件加速、录像格式、保存路径、云台预设点、美颜参数、背景图片等设置，用于在下次启动时恢复您的选择。&lt;br/&gt;
3. 运行日志：本软件运行过程中产生的日志，包括启动与退出时间、设备连接与断开、操作结果和错误信息，用于排查故障。日志中不包含摄像头画面和声音内容。&lt;br/&gt;
4. 您主动选择的文件：您添加的自定义背景图片，以及您选择的固件升级包。&lt;/p&gt;
&lt;p&gt;除非本政策另有说明，上述信息仅保存在您的电脑上，我们不会收集或上传。&lt;/p&gt;
&lt;a name="s3"&gt;&lt;/a&gt;&lt;h3&gt;三、摄像头画面与声音&lt;/h3&gt;
&lt;p&gt;本软件显示、处理和录制的摄像头画面与麦克风声音仅在您的电脑上处理。美颜、背景虚化、背景替换、眼神交流、手势识别和智能构图等效果由您的电脑或摄像头本身在本地计算完成，画面不会被发送给我们或任何第三方。&lt;/p&gt;
&lt;p&gt;您拍摄的照片和录制的视频保存在您在设置中选择的文件夹中，由您自行管理。本软件不会在您不知情的情况下拍照、录像或录音；录像进行时，预览窗口会显示录制标志和录制时长。&lt;/p&gt;
&lt;a name="s4"&gt;&lt;/a&gt;&lt;h3&gt;四、信息的使用目的&lt;/h3&gt;
&lt;p&gt;我们仅为以下目的在本地使用上述信息：&lt;/p&gt;
&lt;p&gt;1. 连接、识别和控制您的摄像头；&lt;br/&gt;
2. 提供预览、拍照、录像、画面调节、云台控制和画面效果等功能；&lt;br/&gt;
3. 保存和恢复您的设置；&lt;br/&gt;
4. 为摄像头升级固件；&lt;br/&gt;
5. 在您联系我们寻求技术支持并主动提供日志时，分析和解决问题。&lt;/p&gt;
&lt;p&gt;如果我们要将信息用于本政策未载明的其他用途，会事先征得您的同意。&lt;/p&gt;
&lt;a name="s5"&gt;&lt;/a&gt;&lt;h3&gt;五、信息在您电脑上的存储&lt;/h3&gt;
&lt;p&gt;本软件的设置保存在您的用户数据文件夹中的 VelkClient 文件夹内（设置文件 config.ini），运行日志保存在其中的 logs 和 dmp 文件夹内，日志按天保存，超过保存期限或大小上限的日志会被自动删除或清空。自定义背景图片的副本保存在其中的 backgrounds 文件夹内。&lt;/p&gt;
&lt;p&gt;卸载本软件或删除上述文件夹即可清除这些信息。照片和录像文件不会因卸载而被删除，请您自行处理。&lt;/p&gt;
&lt;a name="s6"&gt;&lt;/a&gt;&lt;h3&gt;六、固件升级&lt;/h3&gt;
&lt;p&gt;固件升级时，本软件会将您选择的升级包传输至摄像头，并在升级过程中读取摄像头的型号和版本信息，以确认升级包与设备匹配。升级过程在本地完成，升级结果仅记录在本地日志中。&lt;/p&gt;
&lt;a name="s7"&gt;&lt;/a&gt;&lt;h3&gt;七、信息的共享、转让与公开披露&lt;/h3&gt;
&lt;p&gt;由于本软件不收集您的个人信息，我们不会与任何公司、组织或个人共享、转让或公开披露您的个人信息。如果您主动将日志文件、照片或录像发送给我们以获得技术支持，我们仅将其用于解决您反映的问题，并在问题解决后删除。&lt;/p&gt;
&lt;p&gt;在法律法规要求的情况下，我们会依法配合主管部门的要求。&lt;/p&gt;
&lt;a name="s8"&gt;&lt;/a&gt;&lt;h3&gt;八、信息安全&lt;/h3&gt;
&lt;p&gt;我们采取合理的技术措施保护本软件及其处理的信息，包括对固件升级包进行完整性校验，以及不在日志中记录画面、声音和密码等敏感内容。请您妥善保管您的电脑和账户，防止他人未经许可访问您的照片、录像和设置。&lt;/p&gt;
&lt;a name="s9"&gt;&lt;/a&gt;&lt;h3&gt;九、您的权利&lt;/h3&gt;
&lt;p&gt;您可以随时在本软件的设置中查看和修改各项设置，选择照片和录像的保存位置，关闭开机启动，并通过删除本地文件夹清除设置、日志和自定义背景。您也可以随时在设置中重新查看本政策。&lt;/p&gt;
&lt;p&gt;如果您不同意本政策，可以选择不同意并退出，本软件将不会继续运行。&lt;/p&gt;
&lt;a name="s10"&gt;&lt;/a&gt;&lt;h3&gt;十、未成年人的信息保护&lt;/h3&gt;
&lt;p&gt;本软件主要面向成年人。未满十四周岁的未成年人应在监护人的陪同和指导下使用本软件。监护人应留意未成年人拍摄和录制的内容。&lt;/p&gt;
&lt;a name="s11"&gt;&lt;/a&gt;&lt;h3&gt;十一、本政策的更新&lt;/h3&gt;
&lt;p&gt;我们可能会适时修订本政策。本政策更新后，本软件会在启动时再次向您展示更新后的政策，您同意后方可继续使用。未经您的明确同意，我们不会削减您依据本政策享有的权利。&lt;/p&gt;
&lt;a name="s12"&gt;&lt;/a&gt;&lt;h3&gt;十二、如何联系我们&lt;/h3&gt;
&lt;p&gt;如果您对本政策或您的信息保护有任何疑问、意见或建议，可以通过 Velk 官方网站 www.velkclient.com 的服务页面或电子邮件 support@velkclient.com 与我们联系。我们将在收到您的问题后十五个工作日内答复。&lt;/p&gt;
</source>
            <translation>&lt;h2 align="center"&gt;Brivane Privacy Policy&lt;/h2&gt;
&lt;p align="center"&gt;Version date: September 24, 2026&lt;/p&gt;
&lt;p&gt;Welcome to the Brivane camera client (the "Software"). The Software is provided by Velk to connect and control Velk USB cameras, with live preview, photos, video recording, image adjustment, pan-tilt-zoom control, beauty effects, background replacement and firmware upgrades. Your personal information matters to us and we do our best to protect it. Please read this policy carefully before you use the Software.&lt;/p&gt;
&lt;h3&gt;Contents&lt;/h3&gt;
&lt;p&gt;&lt;a href="#s1"&gt;1. Scope&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s2"&gt;2. Information we process&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s3"&gt;3. Camera pictures and sound&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s4"&gt;4. Why the information is used&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s5"&gt;5. Storage on your computer&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s6"&gt;6. Firmware upgrades&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s7"&gt;7. Sharing, transfer and disclosure&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s8"&gt;8. Security&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s9"&gt;9. Your rights&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s10"&gt;10. Children&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s11"&gt;11. Changes to this policy&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s12"&gt;12. How to contact us&lt;/a&gt;&lt;/p&gt;
&lt;a name="s1"&gt;&lt;/a&gt;&lt;h3&gt;1. Scope&lt;/h3&gt;
&lt;p&gt;This policy applies to the Software installed and used on your personal computer, including its virtual camera and its firmware upgrade tool. It does not apply to third-party software (for example a video conferencing program in which you select the Software's virtual camera); such software handles information under its own privacy policy.&lt;/p&gt;
&lt;a name="s2"&gt;&lt;/a&gt;&lt;h3&gt;2. Information we process&lt;/h3&gt;
&lt;p&gt;The Software runs locally on your computer. To provide its features it processes the following information locally:&lt;/p&gt;
&lt;p&gt;1. Device information: the connected camera's name, model, serial number, firmware version, USB vendor and product identifiers and the resolutions and frame rates it supports, to recognise the device, show its details and offer the right controls.&lt;br/&gt;
2. Settings: the language, close behaviour, start at logon, hardware acceleration, recording format, save folders, PTZ presets, beauty parameters, background pictures and other choices you make, to restore them at the next start.&lt;br/&gt;
3. Logs: records of the Software's operation, such as start and exit times, device connections and disconnections, results of operations and error messages, used to diagnose faults. Logs contain no camera pictures and no sound.&lt;br/&gt;
4. Files you choose: custom background pictures you add and firmware packages you select.&lt;/p&gt;
&lt;p&gt;Unless this policy says otherwise, this information stays on your computer; we do not collect or upload it.&lt;/p&gt;
&lt;a name="s3"&gt;&lt;/a&gt;&lt;h3&gt;3. Camera pictures and sound&lt;/h3&gt;
&lt;p&gt;The camera pictures and microphone sound that the Software shows, processes and records are processed only on your computer. Beauty, background blur, background replacement, eye contact, gesture recognition and framing effects are computed locally by your computer or by the camera itself; pictures are not sent to us or to any third party.&lt;/p&gt;
&lt;p&gt;Photos and videos you take are saved in the folders you choose in the settings and are yours to manage. The Software does not take photos or record video or sound without your knowledge; while a recording runs, the preview window shows a recording mark and the recording time.&lt;/p&gt;
&lt;a name="s4"&gt;&lt;/a&gt;&lt;h3&gt;4. Why the information is used&lt;/h3&gt;
&lt;p&gt;We use the information above locally and only to:&lt;/p&gt;
&lt;p&gt;1. connect, recognise and control your camera;&lt;br/&gt;
2. provide preview, photos, recording, image adjustment, PTZ control and picture effects;&lt;br/&gt;
3. save and restore your settings;&lt;br/&gt;
4. upgrade your camera's firmware;&lt;br/&gt;
5. analyse and solve a problem when you contact our support and choose to send us your logs.&lt;/p&gt;
&lt;p&gt;We will ask for your consent before we use information for any purpose this policy does not state.&lt;/p&gt;
&lt;a name="s5"&gt;&lt;/a&gt;&lt;h3&gt;5. Storage on your computer&lt;/h3&gt;
&lt;p&gt;The Software's settings are stored in the VelkClient folder of your user data folder (settings file config.ini); logs are stored in its logs and dmp folders, one file per day, and logs past their retention time or size limit are deleted or emptied automatically. Copies of custom background pictures are stored in its backgrounds folder.&lt;/p&gt;
&lt;p&gt;Uninstalling the Software or deleting these folders removes this information. Photos and videos are not deleted by uninstalling; please handle them yourself.&lt;/p&gt;
&lt;a name="s6"&gt;&lt;/a&gt;&lt;h3&gt;6. Firmware upgrades&lt;/h3&gt;
&lt;p&gt;During a firmware upgrade the Software transfers the package you selected to the camera and reads the camera's model and version to make sure that the package fits the device. The upgrade runs locally and its result is recorded only in the local log.&lt;/p&gt;
&lt;a name="s7"&gt;&lt;/a&gt;&lt;h3&gt;7. Sharing, transfer and disclosure&lt;/h3&gt;
&lt;p&gt;As the Software does not collect your personal information, we do not share, transfer or publicly disclose it to any company, organisation or person. If you send us log files, photos or videos to get technical support, we use them only to solve the problem you reported and delete them once it is solved.&lt;/p&gt;
&lt;p&gt;Where laws and regulations require it, we will cooperate with the competent authorities as the law provides.&lt;/p&gt;
&lt;a name="s8"&gt;&lt;/a&gt;&lt;h3&gt;8. Security&lt;/h3&gt;
&lt;p&gt;We take reasonable technical measures to protect the Software and the information it processes, including integrity checks of firmware packages and keeping pictures, sound, passwords and other sensitive content out of the logs. Please keep your computer and account safe so that others cannot reach your photos, videos and settings without permission.&lt;/p&gt;
&lt;a name="s9"&gt;&lt;/a&gt;&lt;h3&gt;9. Your rights&lt;/h3&gt;
&lt;p&gt;You can view and change every setting in the Software's settings at any time, choose where photos and videos are saved, turn off start at logon, and remove settings, logs and custom backgrounds by deleting the local folders. You can also read this policy again from the settings at any time.&lt;/p&gt;
&lt;p&gt;If you do not agree with this policy, you can decline and exit; the Software will then not run.&lt;/p&gt;
&lt;a name="s10"&gt;&lt;/a&gt;&lt;h3&gt;10. Children&lt;/h3&gt;
&lt;p&gt;The Software is intended mainly for adults. Children under the age of fourteen should use it with the company and guidance of a parent or guardian, who should pay attention to what the child photographs and records.&lt;/p&gt;
&lt;a name="s11"&gt;&lt;/a&gt;&lt;h3&gt;11. Changes to this policy&lt;/h3&gt;
&lt;p&gt;We may revise this policy from time to time. After an update the Software shows the updated policy again at start, and you can continue to use it once you agree. We will not reduce your rights under this policy without your explicit consent.&lt;/p&gt;
&lt;a name="s12"&gt;&lt;/a&gt;&lt;h3&gt;12. How to contact us&lt;/h3&gt;
&lt;p&gt;If you have any question, comment or suggestion about this policy or the protection of your information, contact us through the service page of Velk's website www.velkclient.com or by e-mail at support@velkclient.com. We will answer within fifteen working days of receiving your question.&lt;/p&gt;
</translation>
        </message>
    </context>
</TS>
