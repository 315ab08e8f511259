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
    <context>
        <name>app_tray</name>
        <message>
            <source>退出程序</source>
            <translation>Exit</translation>
        </message>
    </context>
    <context>
        <name>camera_view_model</name>
        <message>
            <source>请先启动预览后再开启虚拟摄像头</source>
            <translation>Start the preview before turning on the virtual camera</translation>
        </message>
        <message>
            <source>虚拟摄像头未安装，请先以管理员权限运行注册脚本</source>
            <translation>The virtual camera is not installed. Run the registration script as administrator first</translation>
        </message>
        <message>
            <source>采集未启动</source>
            <translation>Capture has not started</translation>
        </message>
        <message>
            <source>无法创建录像目录：
%1</source>
            <translation>Cannot create the recording folder:
%1</translation>
        </message>
        <message>
            <source>开始录制失败: %1</source>
            <translation>Could not start recording: %1</translation>
        </message>
        <message>
            <source>无法创建抓拍目录：
%1</source>
            <translation>Cannot create the snapshot folder:
%1</translation>
        </message>
        <message>
            <source>无可用帧</source>
            <translation>No frame available</translation>
        </message>
        <message>
            <source>抓拍失败: %1</source>
            <translation>Snapshot failed: %1</translation>
        </message>
    </context>
    <context>
        <name>frm_base</name>
        <message>
            <source>最小化窗口</source>
            <translation>Minimise window</translation>
        </message>
        <message>
            <source>还原窗口</source>
            <translation>Restore window</translation>
        </message>
        <message>
            <source>最大化窗口</source>
            <translation>Maximise window</translation>
        </message>
        <message>
            <source>退出全屏</source>
            <translation>Exit full screen</translation>
        </message>
        <message>
            <source>全屏显示</source>
            <translation>Full screen</translation>
        </message>
        <message>
            <source>关闭窗口</source>
            <translation>Close window</translation>
        </message>
    </context>
    <context>
        <name>frm_con_help</name>
        <message>
            <source>连接教程</source>
            <translation>Connection Guide</translation>
        </message>
        <message>
            <source>澜岳</source>
            <translation>Lanyue</translation>
        </message>
        <message>
            <source>澜岳Z3</source>
            <translation>Lanyue Z3</translation>
        </message>
        <message>
            <source>澜岳Z1 Pro</source>
            <translation>Lanyue Z1 Pro</translation>
        </message>
        <message>
            <source>其他</source>
            <translation>Others</translation>
        </message>
        <message>
            <source>弥瑟ZT7Pro</source>
            <translation>Brivane ZT7Pro</translation>
        </message>
        <message>
            <source>请将 USB 数据线与相机相连并连接至电脑</source>
            <translation>Connect the USB cable to the camera and to the computer</translation>
        </message>
        <message>
            <source>温馨提示：</source>
            <translation>Tips:</translation>
        </message>
        <message>
            <source>请勿在数据传输过程中拔出 USB 线缆，以免造成设备异常。</source>
            <translation>Do not unplug the USB cable while data is being transferred, or the device may malfunction.</translation>
        </message>
        <message>
            <source>若画面卡顿或无图像，建议优先更换为 USB 2.0 接口并避免与其他高带宽设备共用同一主控。</source>
            <translation>If the picture stutters or does not appear, try a USB 2.0 port first and do not share its controller with other high-bandwidth devices.</translation>
        </message>
        <message>
            <source>设备未使用时，建议存放在干燥无尘环境，避免接口氧化导致接触不良。</source>
            <translation>When the device is not in use, keep it in a dry, dust-free place so that its connector does not oxidise and lose contact.</translation>
        </message>
    </context>
    <context>
        <name>frm_firmware_upgrade</name>
        <message>
            <source>驱动状态：</source>
            <translation>Driver:</translation>
        </message>
        <message>
            <source>未安装</source>
            <translation>Not installed</translation>
        </message>
        <message>
            <source>设备名称：</source>
            <translation>Device:</translation>
        </message>
        <message>
            <source>未连接</source>
            <translation>Not connected</translation>
        </message>
        <message>
            <source>设备序列号：</source>
            <translation>Serial:</translation>
        </message>
        <message>
            <source>选择固件</source>
            <translation>Choose Firmware</translation>
        </message>
        <message>
            <source>设备升级</source>
            <translation>Upgrade</translation>
        </message>
        <message>
            <source>注意：固件升级过程中请勿断开设备电源或者关闭软件。</source>
            <translation>Note: do not disconnect the device or close the software during a firmware upgrade.</translation>
        </message>
        <message>
            <source>已安装</source>
            <translation>Installed</translation>
        </message>
        <message>
            <source>升级中...</source>
            <translation>Upgrading...</translation>
        </message>
        <message>
            <source>固件包 (*.pkg)</source>
            <translation>Firmware packages (*.pkg)</translation>
        </message>
        <message>
            <source>固件路径：%1</source>
            <translation>Firmware: %1</translation>
        </message>
        <message>
            <source>提示</source>
            <translation>Notice</translation>
        </message>
        <message>
            <source>未检测到已连接的设备。</source>
            <translation>No connected device was found.</translation>
        </message>
        <message>
            <source>设备名称：%1</source>
            <translation>Device: %1</translation>
        </message>
        <message>
            <source>设备序列号：%1</source>
            <translation>Serial: %1</translation>
        </message>
        <message>
            <source>正在安装升级驱动...</source>
            <translation>Installing the upgrade driver...</translation>
        </message>
        <message>
            <source>升级驱动安装失败。</source>
            <translation>The upgrade driver could not be installed.</translation>
        </message>
        <message>
            <source>升级驱动安装失败，请检查权限后重试。</source>
            <translation>The upgrade driver could not be installed. Check the permissions and try again.</translation>
        </message>
        <message>
            <source>升级驱动安装完成。</source>
            <translation>The upgrade driver is installed.</translation>
        </message>
        <message>
            <source>正在释放设备...</source>
            <translation>Releasing the device...</translation>
        </message>
        <message>
            <source>升级失败：未获取到设备名称</source>
            <translation>Upgrade failed: the device name is unknown</translation>
        </message>
        <message>
            <source>设备升级成功！！！</source>
            <translation>The device was upgraded successfully!</translation>
        </message>
        <message>
            <source>烧写失败，固件包可能已损坏，设备仍处于升级模式：请拔下设备后重新插入，再用完好的固件包重新升级。</source>
            <translation>The firmware was not written and the package may be damaged. The device is still in upgrade mode: unplug it, plug it in again and upgrade with a good package.</translation>
        </message>
        <message>
            <source>烧写中断，设备可能仍处于升级模式：请拔下设备后重新插入，再重新升级。</source>
            <translation>The burn was cut short and the device may still be in upgrade mode: unplug it, plug it in again and upgrade again.</translation>
        </message>
        <message>
            <source>固件包已损坏或不是有效的固件包，请重新获取固件包后再升级。</source>
            <translation>The firmware package is damaged or not a firmware package. Get the package again and upgrade with it.</translation>
        </message>
        <message>
            <source>未能让设备进入升级模式，此设备无法升级。</source>
            <translation>The device could not be switched into upgrade mode: this device cannot be upgraded.</translation>
        </message>
    </context>
    <context>
        <name>frm_main</name>
        <message>
            <source>弥瑟澄镜 Brivane</source>
            <translation>Brivane</translation>
        </message>
        <message>
            <source>打开设置</source>
            <translation>Open Settings</translation>
        </message>
        <message>
            <source>软件设置</source>
            <translation>Settings</translation>
        </message>
        <message>
            <source>最小化</source>
            <translation>Minimise</translation>
        </message>
        <message>
            <source>退出程序</source>
            <translation>Exit</translation>
        </message>
        <message>
            <source>未发现设备</source>
            <translation>No Device Found</translation>
        </message>
        <message>
            <source>请确认系统已接入设备</source>
            <translation>Make sure a camera is connected</translation>
        </message>
        <message>
            <source>查看连接教程</source>
            <translation>Connection guide</translation>
        </message>
        <message>
            <source>无可用设备</source>
            <translation>No device available</translation>
        </message>
        <message>
            <source>切换设备</source>
            <translation>Switch device</translation>
        </message>
        <message>
            <source>切换</source>
            <translation>Switch</translation>
        </message>
        <message>
            <source>--</source>
            <translation>--</translation>
        </message>
        <message>
            <source>实时预览</source>
            <translation>Live preview</translation>
        </message>
        <message>
            <source>预览</source>
            <translation>Preview</translation>
        </message>
        <message>
            <source>检测到 0 台设备</source>
            <translation>0 devices found</translation>
        </message>
        <message>
            <source>重新扫描设备</source>
            <translation>Scan for devices</translation>
        </message>
        <message>
            <source>检测到 %1 台设备</source>
            <translation>%1 device(s) found</translation>
        </message>
        <message>
            <source>N/A</source>
            <translation>N/A</translation>
        </message>
        <message>
            <source>提示</source>
            <translation>Notice</translation>
        </message>
        <message>
            <source>固件升级进行中，无法退出程序，请等待升级完成。</source>
            <translation>A firmware upgrade is running. The program cannot exit until the upgrade has finished.</translation>
        </message>
        <message>
            <source>打开主窗口</source>
            <translation>Open Main Window</translation>
        </message>
    </context>
    <context>
        <name>frm_main_background</name>
        <message>
            <source>Form</source>
            <translation>Form</translation>
        </message>
        <message>
            <source>背景虚化与背景替换需要较强的GPU性能显卡和CPU，当性能比较差时会卡顿延时掉帧等情况，请悉知！</source>
            <translation>Background blur and replacement need a powerful GPU and CPU. On a slow computer the picture may stutter, lag or drop frames.</translation>
        </message>
        <message>
            <source>背景虚化</source>
            <translation>Blur</translation>
        </message>
        <message>
            <source>背景替换</source>
            <translation>Replace</translation>
        </message>
        <message>
            <source>虚化强度</source>
            <translation>Strength</translation>
        </message>
        <message>
            <source>画面背景</source>
            <translation>Background</translation>
        </message>
        <message>
            <source>内置背景</source>
            <translation>Built-in</translation>
        </message>
        <message>
            <source>选择背景图片</source>
            <translation>Choose a background picture</translation>
        </message>
        <message>
            <source>图片文件 (*.png *.jpg *.jpeg *.bmp *.webp)</source>
            <translation>Pictures (*.png *.jpg *.jpeg *.bmp *.webp)</translation>
        </message>
        <message>
            <source>添加背景失败</source>
            <translation>Cannot add the background</translation>
        </message>
        <message>
            <source>无法保存背景图片，请重试。</source>
            <translation>The background picture could not be saved. Please try again.</translation>
        </message>
        <message>
            <source>删除</source>
            <translation>Delete</translation>
        </message>
        <message>
            <source>删除背景</source>
            <translation>Delete background</translation>
        </message>
        <message>
            <source>确定删除该自定义背景吗？</source>
            <translation>Delete this custom background?</translation>
        </message>
    </context>
    <context>
        <name>frm_main_beauty</name>
        <message>
            <source>Form</source>
            <translation>Form</translation>
        </message>
        <message>
            <source>开启美颜</source>
            <translation>Beauty</translation>
        </message>
        <message>
            <source>高级美颜</source>
            <translation>Beauty</translation>
        </message>
    </context>
    <context>
        <name>frm_main_eye_contact</name>
        <message>
            <source>Form</source>
            <translation>Form</translation>
        </message>
        <message>
            <source>眼神交流开启，需要有独立显卡并且显卡性能不能低于RTX 4090以上。</source>
            <translation>Eye contact needs a dedicated graphics card at least as fast as an RTX 4090.</translation>
        </message>
        <message>
            <source>眼神交流</source>
            <translation>Eye Contact</translation>
        </message>
    </context>
    <context>
        <name>frm_main_gesture</name>
        <message>
            <source>Form</source>
            <translation>Form</translation>
        </message>
        <message>
            <source>手势开关</source>
            <translation>Gestures</translation>
        </message>
        <message>
            <source>图像放大手势</source>
            <translation>Zoom in</translation>
        </message>
        <message>
            <source>打开预览时连续控制放大手势</source>
            <translation>Keeps zooming in while the preview is open</translation>
        </message>
        <message>
            <source>图像缩小手势</source>
            <translation>Zoom out</translation>
        </message>
        <message>
            <source>打开预览时连续控制缩小手势</source>
            <translation>Keeps zooming out while the preview is open</translation>
        </message>
        <message>
            <source>相机美颜手势</source>
            <translation>Beauty</translation>
        </message>
        <message>
            <source>单人追随开关</source>
            <translation>Follow one</translation>
        </message>
        <message>
            <source>自动构图开关</source>
            <translation>Auto frame</translation>
        </message>
        <message>
            <source>白板手势开关</source>
            <translation>Whiteboard</translation>
        </message>
        <message>
            <source>桌面俯拍</source>
            <translation>Desk view</translation>
        </message>
        <message>
            <source>全身跟踪</source>
            <translation>Full body</translation>
        </message>
        <message>
            <source>上半身跟踪</source>
            <translation>Upper body</translation>
        </message>
        <message>
            <source>手部跟踪</source>
            <translation>Hands</translation>
        </message>
        <message>
            <source>白板框选</source>
            <translation>Whiteboard</translation>
        </message>
        <message>
            <source>多人构图</source>
            <translation>Group</translation>
        </message>
        <message>
            <source>AI控制模式</source>
            <translation>AI Control</translation>
        </message>
        <message>
            <source>AI智能手势</source>
            <translation>AI Gestures</translation>
        </message>
        <message>
            <source>AI智能跟踪</source>
            <translation>AI Tracking</translation>
        </message>
    </context>
    <context>
        <name>frm_main_more_setting</name>
        <message>
            <source>Form</source>
            <translation>Form</translation>
        </message>
        <message>
            <source>关闭相机麦克风</source>
            <translation>Mute camera mic</translation>
        </message>
        <message>
            <source>更多设置</source>
            <translation>More Settings</translation>
        </message>
        <message>
            <source>恢复出厂默认</source>
            <translation>Factory reset</translation>
        </message>
    </context>
    <context>
        <name>frm_main_ptz</name>
        <message>
            <source>Form</source>
            <translation>Form</translation>
        </message>
        <message>
            <source>云台速度</source>
            <translation>Speed</translation>
        </message>
        <message>
            <source>慢</source>
            <translation>Slow</translation>
        </message>
        <message>
            <source>中</source>
            <translation>Mid</translation>
        </message>
        <message>
            <source>快</source>
            <translation>Fast</translation>
        </message>
        <message>
            <source>设备倒装安装</source>
            <translation>Upside down</translation>
        </message>
        <message>
            <source>云台反转</source>
            <translation>Invert PTZ</translation>
        </message>
        <message>
            <source>云台控制</source>
            <translation>PTZ Control</translation>
        </message>
        <message>
            <source>缩放</source>
            <translation>Zoom</translation>
        </message>
        <message>
            <source>云台设置</source>
            <translation>PTZ Setup</translation>
        </message>
        <message>
            <source>预设点</source>
            <translation>Presets</translation>
        </message>
        <message>
            <source>添加预设点</source>
            <translation>Add a preset</translation>
        </message>
        <message>
            <source>预设点数量已达上限。</source>
            <translation>The preset limit has been reached.</translation>
        </message>
        <message>
            <source>请输入预设点名称:</source>
            <translation>Preset name:</translation>
        </message>
        <message>
            <source>确定</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>预设点名称不能为空。</source>
            <translation>The preset name cannot be empty.</translation>
        </message>
        <message>
            <source>预设点名称不能重复。</source>
            <translation>A preset with this name already exists.</translation>
        </message>
        <message>
            <source>删除</source>
            <translation>Delete</translation>
        </message>
    </context>
    <context>
        <name>frm_main_setting</name>
        <message>
            <source>Form</source>
            <translation>Form</translation>
        </message>
        <message>
            <source>自动对焦</source>
            <translation>Autofocus</translation>
        </message>
        <message>
            <source>手动对焦</source>
            <translation>Manual</translation>
        </message>
        <message>
            <source>自动曝光</source>
            <translation>Auto exp.</translation>
        </message>
        <message>
            <source>曝光模式</source>
            <translation>Mode</translation>
        </message>
        <message>
            <source>全局</source>
            <translation>Global</translation>
        </message>
        <message>
            <source>人脸</source>
            <translation>Face</translation>
        </message>
        <message>
            <source>曝光补偿</source>
            <translation>Exp. comp.</translation>
        </message>
        <message>
            <source>增益</source>
            <translation>Gain</translation>
        </message>
        <message>
            <source>自动白平衡</source>
            <translation>Auto WB</translation>
        </message>
        <message>
            <source>白平衡</source>
            <translation>WB</translation>
        </message>
        <message>
            <source>图像亮度</source>
            <translation>Brightness</translation>
        </message>
        <message>
            <source>对比度</source>
            <translation>Contrast</translation>
        </message>
        <message>
            <source>饱和度</source>
            <translation>Saturation</translation>
        </message>
        <message>
            <source>锐度</source>
            <translation>Sharpness</translation>
        </message>
        <message>
            <source>色调</source>
            <translation>Hue</translation>
        </message>
        <message>
            <source>HDR</source>
            <translation>HDR</translation>
        </message>
        <message>
            <source>相机美颜</source>
            <translation>Beauty</translation>
        </message>
        <message>
            <source>图像参数</source>
            <translation>Image</translation>
        </message>
        <message>
            <source>对焦</source>
            <translation>Focus</translation>
        </message>
        <message>
            <source>曝光</source>
            <translation>Exposure</translation>
        </message>
        <message>
            <source>画质调节</source>
            <translation>Picture</translation>
        </message>
        <message>
            <source>横竖屏模式</source>
            <translation>Orientation</translation>
        </message>
        <message>
            <source>自动模式</source>
            <translation>Automatic</translation>
        </message>
        <message>
            <source>横屏模式</source>
            <translation>Landscape</translation>
        </message>
        <message>
            <source>竖屏模式</source>
            <translation>Portrait</translation>
        </message>
        <message>
            <source>恢复默认值</source>
            <translation>Restore defaults</translation>
        </message>
    </context>
    <context>
        <name>frm_preview</name>
        <message>
            <source>实时预览</source>
            <translation>Live preview</translation>
        </message>
        <message>
            <source>全屏</source>
            <translation>Full screen</translation>
        </message>
        <message>
            <source>最小化</source>
            <translation>Minimise</translation>
        </message>
        <message>
            <source>最大化</source>
            <translation>Maximise</translation>
        </message>
        <message>
            <source>退出程序</source>
            <translation>Exit</translation>
        </message>
        <message>
            <source>虚拟摄像头</source>
            <translation>Virtual camera</translation>
        </message>
        <message>
            <source>美颜</source>
            <translation>Beauty</translation>
        </message>
        <message>
            <source>退出全屏</source>
            <translation>Exit full screen</translation>
        </message>
        <message>
            <source>00:00:00</source>
            <translation>00:00:00</translation>
        </message>
        <message>
            <source>录像</source>
            <translation>Record</translation>
        </message>
        <message>
            <source>抓拍</source>
            <translation>Snapshot</translation>
        </message>
        <message>
            <source>1920 x 1080</source>
            <translation>1920 x 1080</translation>
        </message>
        <message>
            <source>30</source>
            <translation>30</translation>
        </message>
        <message>
            <source>视频预览区</source>
            <translation>Video preview</translation>
        </message>
        <message>
            <source>单击开始录像</source>
            <translation>Click to start recording</translation>
        </message>
        <message>
            <source>单击抓拍图片</source>
            <translation>Click to take a snapshot</translation>
        </message>
        <message>
            <source>点击开启虚拟摄像头</source>
            <translation>Click to turn on the virtual camera</translation>
        </message>
        <message>
            <source>点击开启水平镜像</source>
            <translation>Click to mirror the picture</translation>
        </message>
        <message>
            <source>点击选择分辨率</source>
            <translation>Click to choose the resolution</translation>
        </message>
        <message>
            <source>麦克风输入电平</source>
            <translation>Microphone level</translation>
        </message>
        <message>
            <source>选择麦克风设备</source>
            <translation>Choose the microphone</translation>
        </message>
        <message>
            <source>音频采集已启用，单击禁用</source>
            <translation>Sound capture is on; click to turn it off</translation>
        </message>
        <message>
            <source>美颜参数设置</source>
            <translation>Beauty settings</translation>
        </message>
        <message>
            <source>美颜已禁用，单击启用</source>
            <translation>Beauty is off; click to turn it on</translation>
        </message>
        <message>
            <source>抓拍成功</source>
            <translation>Snapshot saved</translation>
        </message>
        <message>
            <source>抓拍失败</source>
            <translation>Snapshot failed</translation>
        </message>
        <message>
            <source>录像已保存</source>
            <translation>Recording saved</translation>
        </message>
        <message>
            <source>录像失败</source>
            <translation>Recording failed</translation>
        </message>
        <message>
            <source>当前仅一个可用帧率，不可切换</source>
            <translation>Only one frame rate is available</translation>
        </message>
        <message>
            <source>点击选择帧率</source>
            <translation>Click to choose the frame rate</translation>
        </message>
        <message>
            <source>禁用音频采集</source>
            <translation>Turn off sound capture</translation>
        </message>
        <message>
            <source>水平镜像已开启，单击关闭</source>
            <translation>Mirroring is on; click to turn it off</translation>
        </message>
        <message>
            <source>美颜已启用，单击禁用</source>
            <translation>Beauty is on; click to turn it off</translation>
        </message>
        <message>
            <source>正在录制视频中，单击停止录像！</source>
            <translation>Recording; click to stop!</translation>
        </message>
        <message>
            <source>虚拟摄像头已开启</source>
            <translation>The virtual camera is on</translation>
        </message>
        <message>
            <source>音频采集已禁用，单击启用</source>
            <translation>Sound capture is off; click to turn it on</translation>
        </message>
    </context>
    <context>
        <name>frm_preview_beauty</name>
        <message>
            <source>Form</source>
            <translation>Form</translation>
        </message>
        <message>
            <source>预设配置</source>
            <translation>Presets</translation>
        </message>
        <message>
            <source>原生</source>
            <translation>Natural</translation>
        </message>
        <message>
            <source>经典</source>
            <translation>Classic</translation>
        </message>
        <message>
            <source>同框美颜人数</source>
            <translation>Faces</translation>
        </message>
        <message>
            <source>单人</source>
            <translation>One</translation>
        </message>
        <message>
            <source>双人</source>
            <translation>Two</translation>
        </message>
        <message>
            <source>多人</source>
            <translation>Many</translation>
        </message>
        <message>
            <source>美颜</source>
            <translation>Beauty</translation>
        </message>
        <message>
            <source>磨皮</source>
            <translation>Smooth</translation>
        </message>
        <message>
            <source>锐化</source>
            <translation>Sharpen</translation>
        </message>
        <message>
            <source>美白</source>
            <translation>Whiten</translation>
        </message>
        <message>
            <source>美型</source>
            <translation>Shape</translation>
        </message>
        <message>
            <source>瘦脸</source>
            <translation>Slim</translation>
        </message>
        <message>
            <source>大眼</source>
            <translation>Eyes</translation>
        </message>
        <message>
            <source>美妆</source>
            <translation>Makeup</translation>
        </message>
        <message>
            <source>口红</source>
            <translation>Lips</translation>
        </message>
        <message>
            <source>腮红</source>
            <translation>Blush</translation>
        </message>
        <message>
            <source>重置</source>
            <translation>Reset</translation>
        </message>
        <message>
            <source>添加预设配置</source>
            <translation>Add a preset</translation>
        </message>
        <message>
            <source>预设按钮名称：</source>
            <translation>Preset name:</translation>
        </message>
        <message>
            <source>确定</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>预设按钮名称不能为空。</source>
            <translation>The preset name cannot be empty.</translation>
        </message>
        <message>
            <source>预设按钮名称不能使用原生。</source>
            <translation>The preset cannot be named Natural.</translation>
        </message>
        <message>
            <source>预设按钮名称不能使用经典。</source>
            <translation>The preset cannot be named Classic.</translation>
        </message>
        <message>
            <source>预设按钮名称不能重复。</source>
            <translation>A preset with this name already exists.</translation>
        </message>
        <message>
            <source>删除</source>
            <translation>Delete</translation>
        </message>
    </context>
    <context>
        <name>frm_settings</name>
        <message>
            <source>设置</source>
            <translation>Settings</translation>
        </message>
        <message>
            <source>常规设置</source>
            <translation>General</translation>
        </message>
        <message>
            <source>视频设置</source>
            <translation>Video</translation>
        </message>
        <message>
            <source>设备升级</source>
            <translation>Upgrade</translation>
        </message>
        <message>
            <source>关于</source>
            <translation>About</translation>
        </message>
        <message>
            <source>抓拍保存目录：</source>
            <translation>Snapshots:</translation>
        </message>
        <message>
            <source>点击右侧图标选择抓拍保存目录</source>
            <translation>Click the icon on the right to choose the snapshot folder</translation>
        </message>
        <message>
            <source>录像保存目录：</source>
            <translation>Recordings:</translation>
        </message>
        <message>
            <source>点击右侧图标选择录像保存目录</source>
            <translation>Click the icon on the right to choose the recording folder</translation>
        </message>
        <message>
            <source>语言：</source>
            <translation>Language:</translation>
        </message>
        <message>
            <source>语言将在重启软件后生效</source>
            <translation>Takes effect after a restart</translation>
        </message>
        <message>
            <source>关闭按钮行为：</source>
            <translation>On close:</translation>
        </message>
        <message>
            <source>退出程序</source>
            <translation>Exit</translation>
        </message>
        <message>
            <source>最小化到托盘</source>
            <translation>Minimise to tray</translation>
        </message>
        <message>
            <source>开机自启动：</source>
            <translation>Start at logon:</translation>
        </message>
        <message>
            <source>硬件加速：</source>
            <translation>HW acceleration:</translation>
        </message>
        <message>
            <source>OSD 时间：</source>
            <translation>OSD time:</translation>
        </message>
        <message>
            <source>OSD 信息：</source>
            <translation>OSD info:</translation>
        </message>
        <message>
            <source>录像格式：</source>
            <translation>Format:</translation>
        </message>
        <message>
            <source>弥瑟澄镜 Brivane</source>
            <translation>Brivane</translation>
        </message>
        <message>
            <source>版本：</source>
            <translation>Version:</translation>
        </message>
        <message>
            <source>&lt;a href="/service.html"&gt;获取最新版本&lt;/a&gt;</source>
            <translation>&lt;a href="/service.html"&gt;Get the latest version&lt;/a&gt;</translation>
        </message>
        <message>
            <source>2000-01-01 00:00</source>
            <translation>2000-01-01 00:00</translation>
        </message>
        <message>
            <source>&lt;a href="privacy_policy"&gt;隐私政策&lt;/a&gt;</source>
            <translation>&lt;a href="privacy_policy"&gt;Privacy Policy&lt;/a&gt;</translation>
        </message>
        <message>
            <source>&lt;a href="license_agreement"&gt;最终用户许可协议&lt;/a&gt;</source>
            <translation>&lt;a href="license_agreement"&gt;End-User Licence Agreement&lt;/a&gt;</translation>
        </message>
        <message>
            <source>&lt;a href="software_operation_instructions"&gt;软件操作说明&lt;/a&gt;</source>
            <translation>&lt;a href="software_operation_instructions"&gt;User Manual&lt;/a&gt;</translation>
        </message>
        <message>
            <source>选择抓拍保存目录</source>
            <translation>Choose the snapshot folder</translation>
        </message>
        <message>
            <source>选择录像保存目录</source>
            <translation>Choose the recording folder</translation>
        </message>
        <message>
            <source>版本：%1</source>
            <translation>Version: %1</translation>
        </message>
        <message>
            <source>编译日期：%1</source>
            <translation>Build date: %1</translation>
        </message>
        <message>
            <source>获取最新版本</source>
            <translation>Get the latest version</translation>
        </message>
        <message>
            <source>选择保存目录</source>
            <translation>Choose a folder</translation>
        </message>
        <message>
            <source>打开软件操作说明失败</source>
            <translation>Cannot open the user manual</translation>
        </message>
        <message>
            <source>未找到软件操作说明文件，请联系技术支持。</source>
            <translation>The user manual was not found. Please contact technical support.</translation>
        </message>
    </context>
    <context>
        <name>tarnbolt_runner</name>
        <message>
            <source>未找到升级工具: %1</source>
            <translation>Upgrade tool not found: %1</translation>
        </message>
        <message>
            <source>正在初始化环境...</source>
            <translation>Preparing...</translation>
        </message>
        <message>
            <source>正在启动设备...</source>
            <translation>Starting the device...</translation>
        </message>
        <message>
            <source>正在擦除 Flash...</source>
            <translation>Erasing the flash...</translation>
        </message>
        <message>
            <source>正在烧写固件...</source>
            <translation>Writing the firmware...</translation>
        </message>
        <message>
            <source>正在校验固件...</source>
            <translation>Verifying the firmware...</translation>
        </message>
        <message>
            <source>设备升级完成</source>
            <translation>Upgrade finished</translation>
        </message>
        <message>
            <source>升级失败：%1（退出码 %2）</source>
            <translation>Upgrade failed: %1 (exit code %2)</translation>
        </message>
        <message>
            <source>烧写工具启动失败</source>
            <translation>The burning tool could not be started</translation>
        </message>
        <message>
            <source>升级超时：烧写工具无响应，请检查设备后重试</source>
            <translation>Upgrade timed out: the burning tool stopped responding. Check the device and try again</translation>
        </message>
        <message>
            <source>执行成功</source>
            <translation>Succeeded</translation>
        </message>
        <message>
            <source>进程退出</source>
            <translation>The process ended</translation>
        </message>
        <message>
            <source>进程被关闭</source>
            <translation>The process was closed</translation>
        </message>
        <message>
            <source>烧写工具执行失败</source>
            <translation>The burning tool failed</translation>
        </message>
        <message>
            <source>参数错误</source>
            <translation>Wrong arguments</translation>
        </message>
        <message>
            <source>pkg 包错误</source>
            <translation>Bad package</translation>
        </message>
        <message>
            <source>烧写工具正在运行</source>
            <translation>The burning tool is already running</translation>
        </message>
        <message>
            <source>打开 UVC 设备失败</source>
            <translation>Cannot open the UVC device</translation>
        </message>
        <message>
            <source>烧写工具执行崩溃</source>
            <translation>The burning tool crashed</translation>
        </message>
        <message>
            <source>未知错误</source>
            <translation>Unknown error</translation>
        </message>
    </context>
    <context>
        <name>core::device_manager</name>
        <message>
            <source>注册虚拟摄像头失败，请确保以管理员权限运行或使用安装程序</source>
            <translation>Could not register the virtual camera. Run as administrator or use the installer</translation>
        </message>
        <message>
            <source>卸载虚拟摄像头失败</source>
            <translation>Could not remove the virtual camera</translation>
        </message>
        <message>
            <source>虚拟摄像头后端不可用</source>
            <translation>The virtual camera is not available</translation>
        </message>
        <message>
            <source>Virtual camera backend not available</source>
            <translation>Virtual camera backend not available</translation>
        </message>
        <message>
            <source>Preview must be started before virtual camera</source>
            <translation>Preview must be started before virtual camera</translation>
        </message>
        <message>
            <source>Failed to configure virtual camera (resolution: %1x%2, fps: %3)</source>
            <translation>Failed to configure virtual camera (resolution: %1x%2, fps: %3)</translation>
        </message>
        <message>
            <source>Failed to start virtual camera</source>
            <translation>Failed to start virtual camera</translation>
        </message>
    </context>
    <context>
        <name>tarnbolt_driver</name>
        <message>
            <source>驱动安装被取消（用户拒绝授权）</source>
            <translation>Driver installation cancelled (permission refused)</translation>
        </message>
        <message>
            <source>未找到升级驱动文件: %1</source>
            <translation>Driver files not found: %1</translation>
        </message>
        <message>
            <source>驱动安装失败（退出码 %1）</source>
            <translation>Driver installation failed (exit code %1)</translation>
        </message>
    </context>
</TS>
