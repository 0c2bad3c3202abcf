// Deployment facts shown in the side bar. The filing number belongs to whoever runs the service;
// this one is a placeholder until the operator's own registration is known.
export const ICP_FILING_NUMBER = '京ICP备00000000号';
/** The government page `open_icp_query` opens; the failure notice names it for manual use. */
export const ICP_QUERY_PAGE = 'https://beian.miit.gov.cn/';
/** Path of the privacy policy page under the API's origin. */
export const POLICY_PATH = '/cut-privacy/';
